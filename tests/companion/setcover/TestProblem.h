// A procedural engine problem owned by a test: environment, problem and small builders.
#pragma once

#include <string>
#include <vector>

#include "mip/Procedural.h"

namespace scptest {

struct TestProblem {
  mip::MipcEnv* env = nullptr;
  mip::MipcProb* lp = nullptr;

  TestProblem() {
    int status = 0;
    env = mip::mipc_open_env(&status);
    lp = mip::mipc_create_prob(env, &status, "test");
  }
  explicit TestProblem(mip::MipcProb* given) {
    int status = 0;
    env = mip::mipc_open_env(&status);
    lp = given;
  }
  ~TestProblem() {
    if (lp) mip::mipc_free_prob(env, &lp);
    mip::mipc_close_env(&env);
  }
  TestProblem(const TestProblem&) = delete;
  TestProblem& operator=(const TestProblem&) = delete;

  // Binary columns with the given costs and bounds 0..1 unless given.
  void cols(const std::vector<double>& cost, std::vector<double> lb = {}, std::vector<double> ub = {}) {
    const int n = static_cast<int>(cost.size());
    if (lb.empty()) lb.assign(n, 0.0);
    if (ub.empty()) ub.assign(n, 1.0);
    std::vector<char> type(n, 'B');
    mip::mipc_new_cols(env, lp, n, cost.data(), lb.data(), ub.data(), type.data(), nullptr);
  }
  // One row sum(val * x[ind]) sense rhs, optionally named.
  void row(const std::vector<int>& ind, const std::vector<double>& val, char sense, double rhs,
           const std::string& name = {}) {
    int beg = 0;
    std::string n = name;
    char* names[1] = {n.data()};
    mip::mipc_add_rows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                       nullptr, name.empty() ? nullptr : names);
  }
  // A covering row over the given columns.
  void cover(const std::vector<int>& ind) { row(ind, std::vector<double>(ind.size(), 1.0), 'G', 1.0); }
};

}  // namespace scptest
