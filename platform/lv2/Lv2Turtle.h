// The bundle's Turtle files, written at build time: manifest.ttl and the
// plug-in's description, whose control ports come from the table of controls.
#pragma once

#include <ostream>

namespace qmlv2 {

void writeManifest(std::ostream& out);
void writePluginDescription(std::ostream& out);
// One control input port per entry of the table of controls.
void writeControlPorts(std::ostream& out);

}  // namespace qmlv2
