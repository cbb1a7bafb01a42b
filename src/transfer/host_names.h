// Host names for exported files, and the host folders they go into.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace prodos {

// An 8.3 host name that `taken` says is not in use: the ProDOS name
// without dots (any other character than a letter or digit as "_"), at
// most 8 characters, and the file type name as extension. A taken name is
// numbered: HELLO0.TXT to HELLO9.TXT, then HELLO10.TXT and on, the base cut
// to keep 8 characters. std::nullopt when every number is taken. With
// `extension_name` ("txt") that extension instead of the type's name.
std::optional<std::string> HostNameFor(
    const std::string& prodos_name, uint8_t file_type,
    const std::function<bool(const std::string&)>& taken,
    const std::string& extension_name = "");

// The host name of a file exported with long names: its ProDOS name as it
// stands, in its case (a "/" as "_", all else kept), then the file type
// name (or `extension_name`) as extension: "Sample.Text.TXT". Never
// numbered: a name taken is asked about.
std::string LongHostNameFor(const std::string& shown_name, uint8_t file_type,
                            const std::string& extension_name = "");

// The host folder a subdirectory is exported into: its ProDOS name as it
// stands, any character other than a letter, digit or dot as "_".
std::string HostFolderNameFor(const std::string& prodos_name);

}  // namespace prodos
