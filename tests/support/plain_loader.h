// The link and coordinate files' reading rule written out plainly: the
// whole text split into lines at line feeds, each line into values at
// blanks, tabs, commas, carriage returns, form feeds and vertical tabs; a
// record takes the next values in turn and skips the rest of the line where
// it ends; a record cut short by the end of the text is not counted.
#pragma once

#include <string>
#include <vector>

namespace ct::test {

struct PlainValue {
  std::string text;
  long line;      // from 1
  size_t offset;  // of its first character in the text
};

// Every value a record takes, in file order, perRecord to a record (the last
// group may be short); complete: the records counted.
std::vector<PlainValue> plainRecordValues(const std::string& text, int perRecord, long& complete);

}  // namespace ct::test
