#include "platform/lv2/Lv2Turtle.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>

#include "irLib/EngineConstants.h"
#include "platform/lv2/Lv2Ports.h"

namespace qmlv2 {

namespace {

constexpr const char kPrefixes[] =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n\n";

// Port symbols are C identifiers: "DryVol" becomes "dry_vol".
std::string symbolOf(const char* name) {
  std::string symbol;
  for (const char* c = name; *c; ++c) {
    const auto letter = static_cast<unsigned char>(*c);
    if (std::isupper(letter) && !symbol.empty()) symbol += '_';
    symbol += std::isalnum(letter) ? static_cast<char>(std::tolower(letter)) : '_';
  }
  return symbol;
}

// The level in dB as the editor rounds it, "-inf dB" at 0.
std::string levelText(float level) {
  if (level <= 0.0f) return "-inf dB";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f dB", 20.0 * std::log10(static_cast<double>(level)));
  return text;
}

void writeScalePoint(std::ostream& out, float value) {
  out << "        lv2:scalePoint [ rdfs:label \"" << levelText(value) << "\" ; rdf:value " << value << " ] ;\n";
}

}  // namespace

void writeManifest(std::ostream& out) {
  out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
      << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << kBinaryName << "> ;\n"
      << "    rdfs:seeAlso <" << kPluginTurtleName << "> .\n";
}

void writeControlPorts(std::ostream& out) {
  // One port per row of the control table, in index order.
  for (const IRLib::ControlRow& row : IRLib::kControls) {
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kFirstParameterPort + static_cast<std::uint32_t>(row.index) << " ;\n"
        << "        lv2:symbol \"" << symbolOf(row.name) << "\" ;\n"
        << "        lv2:name \"" << row.name << "\" ;\n"
        << "        lv2:minimum " << row.minimum << " ;\n"
        << "        lv2:maximum " << row.maximum << " ;\n"
        << "        lv2:default " << row.defaultValue << " ;\n";
    if (row.display == IRLib::DisplayRule::decibels) {
      // A linear gain that hosts show in dB.
      out << "        units:unit units:coef ;\n";
      writeScalePoint(out, 0.0f);
      writeScalePoint(out, 0.5f);
      writeScalePoint(out, 1.0f);
    }
    out << "    ] ;\n";
  }
}

void writePluginDescription(std::ostream& out) {
  out << kPrefixes << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n";
  // The editor works on the instance itself, as in the VST build.
  out << "<" << kEditorUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    ui:binary <" << kBinaryName << "> ;\n"
      << "    lv2:requiredFeature ui:parent , <http://lv2plug.in/ns/ext/instance-access> , ui:idleInterface ;\n"
      << "    lv2:optionalFeature ui:resize ;\n"
      << "    lv2:extensionData ui:idleInterface .\n\n";
  out << "<" << kImpulseResponseUri << ">\n"
      << "    a lv2:Parameter ;\n"
      << "    rdfs:label \"Impulse response\" ;\n"
      << "    rdfs:range atom:Path .\n\n";
  out << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n"
      << "    doap:name \"Quillmere\" ;\n"
      << "    doap:maintainer [ foaf:name \"Harrowgate\" ; foaf:homepage <https://quillmere.example/> ] ;\n"
      << "    lv2:minorVersion 29 ;\n"
      << "    lv2:microVersion 0 ;\n"
      << "    lv2:requiredFeature urid:map , opts:options ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable , work:schedule , state:mapPath , state:freePath ;\n"
      << "    opts:requiredOption bufsz:maxBlockLength , param:sampleRate ;\n"
      << "    lv2:extensionData state:interface , work:interface ;\n"
      << "    patch:writable <" << kImpulseResponseUri << "> ;\n"
      << "    ui:ui <" << kEditorUri << "> ;\n";
  const char* audioPorts[][4] = {{"InputPort", "in_left", "Input left", ""},
                                 {"InputPort", "in_right", "Input right", ""},
                                 {"OutputPort", "out_left", "Output left", ""},
                                 {"OutputPort", "out_right", "Output right", ""}};
  for (std::uint32_t index = 0; index < 4; ++index) {
    out << "    lv2:port [\n"
        << "        a lv2:" << audioPorts[index][0] << " , lv2:AudioPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol \"" << audioPorts[index][1] << "\" ;\n"
        << "        lv2:name \"" << audioPorts[index][2] << "\" ;\n"
        << "    ] ;\n";
  }
  out << "    lv2:port [\n"
      << "        a lv2:OutputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << kLatencyPort << " ;\n"
      << "        lv2:symbol \"latency\" ;\n"
      << "        lv2:name \"Latency\" ;\n"
      << "        lv2:designation lv2:latency ;\n"
      << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
      << "        lv2:minimum 0 ;\n"
      << "        lv2:maximum " << IRLib::kInitialDelay << " ;\n"
      << "        units:unit units:frame ;\n"
      << "    ] ;\n";
  out << "    lv2:port [\n"
      << "        a lv2:InputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << kControlPort << " ;\n"
      << "        lv2:symbol \"control\" ;\n"
      << "        lv2:name \"Control\" ;\n"
      << "    ] ;\n";
  out << "    lv2:port [\n"
      << "        a lv2:OutputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << kNotifyPort << " ;\n"
      << "        lv2:symbol \"notify\" ;\n"
      << "        lv2:name \"Notify\" ;\n"
      << "    ] ;\n";
  writeControlPorts(out);
  out << "    rdfs:comment \"Stereo convolution reverb.\" .\n";
}

}  // namespace qmlv2
