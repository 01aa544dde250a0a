#pragma once
// The TCX, GPX and KML readers over the element tree.
#include <optional>
#include <string>

#include "core/result.hpp"
#include "ingest/activity_builder.hpp"
#include "ingest/xml/tree.hpp"

namespace orv::ingest {

struct XmlActivityFacts {
  std::optional<std::string> vendor;
  std::optional<std::string> creator;
  std::optional<std::string> name;
};

// Fails with "no <TrainingCenterDatabase> element".
core::Result<XmlActivityFacts> read_tcx(const XmlNode& root, ActivityBuilder& builder);
// Fails with "no <gpx> element". Only track points are fixes; route points and
// waypoints are not read.
core::Result<XmlActivityFacts> read_gpx(const XmlNode& root, ActivityBuilder& builder);
// Fails with "no <kml> element".
core::Result<XmlActivityFacts> read_kml(const XmlNode& root, ActivityBuilder& builder);

}  // namespace orv::ingest
