// The report's page and its tables.
#pragma once

#include <string>
#include <vector>

namespace ct::netreport {

struct Section {
  std::string id, title;
  std::string body;  // markup, already escaped
};

// Cells are plain text, escaped here.
std::string htmlTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);
std::string htmlPage(const std::string& title, const std::vector<Section>& sections);

}  // namespace ct::netreport
