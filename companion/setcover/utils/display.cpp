/*
 * Builds a console table of per-iteration values. Columns live in a map ordered by position, and
 * the current row's values live in a separate map of formatter objects keyed by column name. A
 * caller adds columns once, then for each iteration sets values, prints the header and the row,
 * and calls resetIteration to drop the values before the next row. Only visible columns print,
 * each padded to its width.
 */
#include "companion/setcover/utils/display.h"

#include <iomanip>

namespace zantrel {

void IterationDisplay::SimpleFmt<int>::print(std::ostream& os, int width) const {
  os << std::setw(width) << value;
}

void IterationDisplay::SimpleFmt<double>::print(std::ostream& os, int width) const {
  os << std::fixed << std::setprecision(precision) << std::setw(width) << value;
}

bool IterationDisplay::addColumn(const std::string& name, int position, int width, bool visible,
                                 const std::string& blank) {
  // The name check scans every column and returns before the map is touched, so a refused call
  // changes nothing.
  for (const auto& [pos, col] : columns)
    if (col->name == name) return false;
  // Assigning by key replaces any column already at this position, so that column's name leaves
  // the table.
  columns[position] = std::make_shared<Column>(Column{name, position, width, visible, blank});
  return true;
}

void IterationDisplay::removeColumn(const std::string& name) {
  for (auto it = columns.begin(); it != columns.end(); ++it)
    if (it->second->name == name) {
      columns.erase(it);
      return;
    }
}

void IterationDisplay::setVisible(const std::string& name, bool visible) {
  for (auto& [pos, col] : columns)
    if (col->name == name) col->visible = visible;
}

void IterationDisplay::set(const std::string& name, std::shared_ptr<Fmt> value) {
  values[name] = std::move(value);
}

void IterationDisplay::set(const std::string& name, int value) {
  set(name, std::make_shared<SimpleFmt<int>>(value));
}

void IterationDisplay::set(const std::string& name, double value, int precision) {
  set(name, std::make_shared<SimpleFmt<double>>(value, precision));
}

void IterationDisplay::resetIteration() {
  // Clearing the values means a column not set again for the next row prints blank instead of an
  // old value.
  values.clear();
  printNow = false;
}

void IterationDisplay::printHeader(std::ostream& os) const {
  if (columns.empty()) return;
  for (const auto& [pos, col] : columns)
    if (col->visible) os << std::setw(col->width) << col->name;
  os << std::endl;
}

void IterationDisplay::printIteration(std::ostream& os) const {
  if (columns.empty()) return;
  for (const auto& [pos, col] : columns) {
    if (!col->visible) continue;
    auto it = values.find(col->name);
    if (it != values.end())
      it->second->print(os, col->width);
    else
      os << std::setw(col->width) << " ";
  }
  os << std::endl;
}

void IterationDisplay::clear() { columns.clear(); }

}  // namespace zantrel
