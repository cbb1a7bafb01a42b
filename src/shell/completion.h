// Tab completion: command names, ProDOS paths name by name, and host paths
// after the commands that take one and at the prompts that ask for one.
#pragma once

#include <string>
#include <vector>

#include "host/console.h"

namespace prodos {

struct Volume;

// `volume` is null while no image is open.
CompletionList CompleteInput(Volume* volume, const CompletionRequest& request);

// The entries of the directory that `word`'s part up to its last "/" names,
// whose names begin with the rest (in any case), as whole paths; a
// subdirectory's ends with "/".
std::vector<std::string> ProdosPathCompletions(Volume& volume, const std::string& word);

// Host files and folders that complete `word` (a folder's ends with "/");
// hidden ones only when the name typed so far begins with ".".
std::vector<std::string> HostPathCompletions(const std::string& word);

}  // namespace prodos
