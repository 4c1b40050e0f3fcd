// Companion mode 6 benchmark: runs the program (a Release build, path given as the first
// argument) with st.mode 6 for each instance, companion budget and worker count, and prints one
// CSV row per run: the companion's best value, its gap to the published optimum, the times of
// the first and the best tree, the number of improvements, how far the last worker ended past
// its deadline, the peak RSS and the run's wall time.
//
//   bench_companion <vornhalt> [budgets=30,120] [threads=1,4,8] [families=STP/PUC,PCSTP/PUCNU,PCSTP/H,STP/C,STP/D] [limit per family]
//
// The exact solver is given no time (the run's limit is the companion budget), so the figures
// are the companion's own.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits on sep and drops empty items, so "30,,120," yields {"30","120"} and an empty string
// yields no items at all.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Maps the first field of each line of optima.csv to its third, read as a double. The first line
// is skipped as a header, and lines with fewer than three fields are ignored. When the file cannot
// be opened the map comes back empty, and every optimum prints as an empty field.
std::map<std::string, double> readOptima(const std::filesystem::path& folder) {
  std::map<std::string, double> optima;
  std::ifstream in(folder / "optima.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto fields = split(line, ',');
    if (fields.size() >= 3) optima[fields[0]] = std::stod(fields[2]);
  }
  return optima;
}

// NAN marks a figure whose line the run never printed, and number() turns it into an empty CSV
// field. improvements counts from zero, and wall is always measured.
struct Figures {
  double best = NAN;
  double firstTime = NAN;
  double bestTime = NAN;
  int improvements = 0;
  double deadline = NAN;
  double lastTerminated = NAN;
  double rssMiB = NAN;
  double wall = 0;
};

Figures runOnce(const std::string& program, const std::string& file, int budget, int threads) {
  // The process id in the name keeps two benchmark processes running at once from writing the same
  // configuration file.
  const std::string config = "/tmp/bench_companion_" + std::to_string(::getpid()) + ".cfg";
  std::ofstream(config) << "st.mode = 6\n";
  // The budget goes both as the positional time limit and as the --setcover value. stderr is
  // merged into the pipe, so its lines are parsed too.
  const std::string command = "STPSOLVER_CONFIGURATION=" + config + " " + program + " " + file +
                              " " + std::to_string(budget) + " " + std::to_string(threads) +
                              " --setcover " + std::to_string(budget) + " 2>&1";
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  Figures f;
  std::vector<std::pair<double, double>> trees;  // (time, value) of every host improvement
  std::array<char, 4096> buffer{};
  // A line longer than the buffer arrives in pieces, and each piece is matched on its own.
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe)) {
    const std::string line(buffer.data());
    int worker = 0;
    double a = 0, b = 0;
    // A tree line gives the worker, then the time and the value; the pair is kept for the pass
    // after the loop.
    if (std::sscanf(line.c_str(), "T%d: %lf %lf", &worker, &a, &b) == 3) {
      trees.emplace_back(a, b);
    } else if (std::sscanf(line.c_str(), "TERMINATED %d after %lf", &worker, &a) == 2) {
      // The latest termination over all workers is kept.
      f.lastTerminated = std::isnan(f.lastTerminated) ? a : std::max(f.lastTerminated, a);
    } else if (std::sscanf(line.c_str(), "companion deadline %lf", &a) == 1) {
      f.deadline = a;
    } else if (line.rfind("ITERATION 0:", 0) == 0) {
      const auto at = line.find("BEST: ");
      if (at != std::string::npos) f.best = std::atof(line.c_str() + at + 6);
    } else if (line.rfind("maxrss:", 0) == 0) {
      f.rssMiB = std::atof(line.c_str() + 7);
    }
  }
  if (pipe) ::pclose(pipe);
  std::filesystem::remove(config);
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Workers print in no common order, so the trees are sorted by time (then value) before
  // improvements are counted.
  std::sort(trees.begin(), trees.end());
  double current = INFINITY;
  for (const auto& [t, v] : trees) {
    if (std::isnan(f.firstTime)) f.firstTime = t;
    // A tree counts only if it beats the best so far by more than 1e-9. Trees (1,50), (2,48),
    // (3,48) give firstTime 1, bestTime 2 and 2 improvements, the first counting against infinity.
    if (v < current - 1e-9) {
      current = v;
      f.bestTime = t;
      ++f.improvements;
    }
  }
  return f;
}

// Uses fixed notation with the given number of decimals: number(2.5) is "2.500", and NaN gives an
// empty field.
std::string number(double v, int digits = 3) {
  if (std::isnan(v)) return "";
  std::ostringstream out;
  out.precision(digits);
  out << std::fixed << v;
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_companion <vornhalt> [budgets] [threads] [families] [limit]\n";
    return 2;
  }
  const std::string program = argv[1];
  const auto budgets = split(argc > 2 ? argv[2] : "30,120", ',');
  const auto threadCounts = split(argc > 3 ? argv[3] : "1,4,8", ',');
  const auto families = split(argc > 4 ? argv[4] : "STP/PUC,PCSTP/PUCNU,PCSTP/H,STP/C,STP/D", ',');
  // At most this many files per family are run, 1000 unless a fifth argument is given.
  const int limit = argc > 5 ? std::atoi(argv[5]) : 1000;
  const std::filesystem::path folder = VORNHALT_INSTANCE_DIR;
  // A missing folder ends the run with status 0 and no CSV header.
  if (!std::filesystem::exists(folder)) {
    std::cerr << "instance folder missing: " << folder << "\n";
    return 0;
  }
  const auto optima = readOptima(folder);
  std::cout << "instance,budget,threads,companion_best,known_optimum,gap_percent,first_tree_s,"
               "best_tree_s,improvements,deadline_s,past_deadline_s,peak_rss_mib,wall_s\n";
  for (const std::string& family : families) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / family)) {
      if (entry.path().extension() == ".stp") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (static_cast<int>(files.size()) > limit) files.resize(limit);
    for (const std::string& file : files) {
      // The key is the path below the instance folder, such as family/name.stp, and must match the
      // first field of optima.csv exactly.
      const std::string key = std::filesystem::relative(file, folder).string();
      const auto known = optima.find(key);
      const double opt = known == optima.end() ? NAN : known->second;
      for (const std::string& budget : budgets) {
        for (const std::string& threads : threadCounts) {
          const Figures f = runOnce(program, file, std::stoi(budget), std::stoi(threads));
          // Relative gap in percent: a best of 105 against an optimum of 100 gives 5.000. It is
          // left empty when either value is missing or the optimum is 0.
          const double gap = std::isnan(opt) || std::isnan(f.best) || opt == 0
                                 ? NAN
                                 : 100.0 * (f.best - opt) / std::fabs(opt);
          // past_deadline is the last termination minus the deadline, and it stays empty if either
          // was not printed.
          std::cout << key << "," << budget << "," << threads << "," << number(f.best, 4) << ","
                    << number(opt, 4) << "," << number(gap, 3) << "," << number(f.firstTime) << ","
                    << number(f.bestTime) << "," << f.improvements << "," << number(f.deadline) << ","
                    << number(f.lastTerminated - f.deadline) << "," << number(f.rssMiB, 1) << ","
                    << number(f.wall, 1) << std::endl;
        }
      }
    }
  }
  return 0;
}
