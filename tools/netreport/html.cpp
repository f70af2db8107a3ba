// The page: XHTML-compatible markup (every element closed) so that an XML
// parser reads it, a content policy that forbids every fetch, styles inline.
#include <string>

#include "tools/netreport/html.h"
#include "tools/netreport/svg.h"

namespace ct::netreport {

std::string htmlTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string s = "<table><thead><tr>";
  for (const std::string& h : header) s += "<th>" + xmlEscape(h) + "</th>";
  s += "</tr></thead><tbody>\n";
  for (const auto& row : rows) {
    s += "<tr>";
    for (const std::string& v : row) s += "<td>" + xmlEscape(v) + "</td>";
    s += "</tr>\n";
  }
  return s + "</tbody></table>\n";
}

std::string htmlPage(const std::string& title, const std::vector<Section>& sections) {
  std::string s =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src "
      "'unsafe-inline'\"/>\n<title>" +
      xmlEscape(title) +
      "</title>\n<style>\n"
      "body{font-family:sans-serif;margin:16px auto;max-width:1240px;color:#222}\n"
      "h1{font-size:22px}h2{font-size:18px;border-bottom:1px solid #ccc;margin-top:28px}\n"
      "svg{max-width:100%;height:auto;display:block;margin:8px 0}\n"
      // The map's lines keep their width in screen pixels however small the map is drawn.
      "svg.map polyline{vector-effect:non-scaling-stroke}\n"
      ".row{display:flex;flex-wrap:wrap;gap:8px}\n"
      "table{border-collapse:collapse;font-size:13px;margin:8px 0}\n"
      "td,th{border:1px solid #ccc;padding:2px 8px;text-align:right}th{background:#f2f2f2}\n"
      "td:first-child{text-align:left}.na{color:#a33}\n"
      "</style>\n</head>\n<body>\n<h1>" +
      xmlEscape(title) + "</h1>\n";
  for (const Section& sec : sections)
    s += "<section id=\"" + sec.id + "\">\n<h2>" + xmlEscape(sec.title) + "</h2>\n" + sec.body + "</section>\n";
  return s + "</body>\n</html>\n";
}

}  // namespace ct::netreport
