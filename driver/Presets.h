// Automatic presets: before the working graph is built, `filter` selects a preset that reads
// the instance metrics (STPInstance::calcMetrics) and adjusts `params`, printing one "RULE"
// line per rule that fired. 1 (default): exact solving; 2: heuristic solving; 0: only the
// optional local-branching preset; anything else: nothing. Filters 0 and 1 then apply the
// time-budget rule (a companion or local-branching budget switches that method on).
#pragma once

#include <string>

class STPInstance;

// One rule line: yellow "RULE ", normal colour, the text, newline, flush.
void printr(std::string text);
// The exact-solving preset (filter 1).
void modePlainBnC(STPInstance const* instance);
// The heuristic-solving preset (filter 2).
void modeHeuristicHard(STPInstance* instance);
// The dispatch by `filter`, with the headings, the filter-0 local-branching preset and the
// time-budget rule.
void applyPresets(STPInstance& instance);
