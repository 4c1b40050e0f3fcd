// zantrel::IterationDisplay: a console table with one row per iteration of an iterative method.
// Columns are kept by position; values are set by column name for the current row.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace zantrel {

class IterationDisplay {
 public:
  // A value formatter; the base prints nothing.
  struct Fmt {
    virtual ~Fmt() = default;
    virtual void print(std::ostream& os, int width) const {}
  };
  template <class T>
  struct SimpleFmt;

  struct Column {
    std::string name;
    int position = 0;
    int width = 0;
    bool visible = true;
    std::string blank;  // stored, not printed
  };

  int headerFrequency = 30;    // the header is printed at iterations that are multiples of it
  int iterationFrequency = 1;  // a row is printed at iterations that are multiples of it
  bool printNow = false;       // print the current row whatever the frequency

  // False (nothing changes) when a column of that name exists; a column at the same position is
  // replaced.
  bool addColumn(const std::string& name, int position, int width, bool visible = true,
                 const std::string& blank = "-");
  void removeColumn(const std::string& name);
  void setVisible(const std::string& name, bool visible);
  void set(const std::string& name, std::shared_ptr<Fmt> value);
  void set(const std::string& name, int value);
  void set(const std::string& name, double value, int precision);
  void resetIteration();
  void printHeader(std::ostream& os) const;
  void printIteration(std::ostream& os) const;
  void clear();
  bool empty() const { return columns.empty(); }

 private:
  std::map<int, std::shared_ptr<Column>> columns;
  std::map<std::string, std::shared_ptr<Fmt>> values;
};

template <>
struct IterationDisplay::SimpleFmt<int> : IterationDisplay::Fmt {
  explicit SimpleFmt(int v) : value(v) {}
  void print(std::ostream& os, int width) const override;
  int value;
};

template <>
struct IterationDisplay::SimpleFmt<double> : IterationDisplay::Fmt {
  SimpleFmt(double v, int p) : value(v), precision(p) {}
  void print(std::ostream& os, int width) const override;
  double value;
  int precision;
};

}  // namespace zantrel
