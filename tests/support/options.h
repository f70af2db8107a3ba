// Checks on a tool's option table that hold for every tool.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/options.h"

namespace ct::test {

// For every option whose help states its default as values, the command
// line with that value given must parse to the settings of the command line
// without it (an option that needs another gets that one on both sides, with
// its own stated default or 0).
template <class Parse>
void expectStatedDefaults(const cli::Table& table, const std::vector<std::string>& base, Parse parse) {
  auto statedValues = [](const cli::Option& o) {
    std::vector<std::string> v;
    std::string word;
    for (char c : std::string(o.fallback) + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty() && v.size() < static_cast<size_t>(o.count())) {
        v.push_back(word);
        word.clear();
      }
    }
    return v;
  };
  auto numberLike = [](const std::string& w) { return !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-'); };
  for (const cli::Option& o : table.options) {
    std::vector<std::string> values = statedValues(o);
    if (o.rule.kind == cli::Kind::Flag || values.size() != static_cast<size_t>(o.count())) continue;
    if (o.rule.kind != cli::Kind::Choice && !numberLike(values[0])) continue;  // described, not a value
    std::vector<std::string> without = base;
    for (const cli::Option& needed : table.options) {
      if (needed.flag != o.needs) continue;
      std::vector<std::string> v = statedValues(needed);
      if (!numberLike(v.empty() ? "" : v[0])) v.assign(static_cast<size_t>(needed.count()), "0");
      // A choice that the option goes with: the first of its words under
      // which the option is taken at all.
      std::vector<std::vector<std::string>> tries{v};
      if (needed.rule.kind == cli::Kind::Choice) {
        tries.clear();
        std::string word;
        for (char c : std::string(needed.rule.choices) + "|") {
          if (c != '|') {
            word += c;
          } else {
            tries.push_back({word});
            word.clear();
          }
        }
      }
      for (const std::vector<std::string>& t : tries) {
        std::vector<std::string> candidate = without;
        candidate.emplace_back(needed.flag);
        candidate.insert(candidate.end(), t.begin(), t.end());
        candidate.emplace_back(o.flag);
        candidate.insert(candidate.end(), values.begin(), values.end());
        try {
          parse(candidate);
        } catch (const Fatal&) {
          continue;
        }
        without = std::vector<std::string>(candidate.begin(), candidate.end() - 1 - static_cast<ptrdiff_t>(values.size()));
        break;
      }
    }
    std::vector<std::string> with = without;
    with.emplace_back(o.flag);
    with.insert(with.end(), values.begin(), values.end());
    try {
      EXPECT_TRUE(parse(with) == parse(without)) << o.flag << " " << o.fallback;
    } catch (const Fatal& f) {
      ADD_FAILURE() << o.flag << " " << o.fallback << ": " << f.what();
    }
  }
}

}  // namespace ct::test
