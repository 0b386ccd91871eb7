#pragma once

#include <string>
#include <vector>

#include "io/binary_file.h"
#include "journal/change_description.h"
#include "formats/map_store.h"
#include "operations/copy_settings.h"

namespace kestrel {

// The byte ranges of dest's file that a copy of settings into it writes
// (CopyMapStoreSpans): per destination block column the logical span from its
// first to its last cell written, as dest stores it (see
// MapStore::PhysicalRanges). Empty when the rectangle lands wholly off the map.
std::vector<ByteRange> MapCopyDestinationRanges(const CopySettings& settings, const MapStore& dest);

// The destination cells a copy of settings into a map of destGeometry
// changes, for the undo history.
ChangeDescription DescribeMapCopy(const CopySettings& settings, const MapGeometry& destGeometry);

}  // namespace kestrel
