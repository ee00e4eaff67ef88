// quillmere-lv2-ttl FOLDER: writes the bundle's manifest.ttl and plug-in
// description into FOLDER (a build step; the bundle's binary goes beside).
#include <fstream>
#include <iostream>
#include <string>

#include "platform/lv2/Lv2Ports.h"
#include "platform/lv2/Lv2Turtle.h"

namespace {

bool writeFile(const std::string& path, void (*write)(std::ostream&)) {
  std::ofstream out(path, std::ios::trunc);
  write(out);
  out.close();
  if (out) return true;
  std::cerr << "quillmere-lv2-ttl: cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quillmere-lv2-ttl FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const bool written = writeFile(folder + "/manifest.ttl", qmlv2::writeManifest) &&
                       writeFile(folder + "/" + qmlv2::kPluginTurtleName, qmlv2::writePluginDescription);
  return written ? 0 : 1;
}
