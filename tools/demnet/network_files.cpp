// The link file and the coordinate file of demnet's network.
#include <string>

#include "common/output.h"
#include "tools/demnet/demnet.h"

namespace ct::demnet {

// Takes text already made, as run builds it beside the sca write; the link file is closed before
// the coordinate file is opened.
void writeNetwork(const terrain::NetworkText& text, const std::string& treeFile, const std::string& coordFile) {
  OutputFile tree(treeFile, OutputFile::Mode::Replace, "link file");
  tree.write(text.tree);
  tree.close();
  OutputFile coord(coordFile, OutputFile::Mode::Replace, "coordinate file");
  coord.write(text.coord);
  coord.close();
}

// Formats the whole network in memory first, so neither file is opened until both texts exist.
void writeNetwork(const terrain::Network& net, const std::string& treeFile, const std::string& coordFile) {
  writeNetwork(terrain::networkText(net), treeFile, coordFile);
}

}  // namespace ct::demnet
