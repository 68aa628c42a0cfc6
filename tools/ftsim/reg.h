// The registry commands of the machine tool: reading, writing and deleting values as a person at
// the machine would with the registry editor, and the user's preferred interface languages.
#pragma once

#include <string>
#include <vector>

namespace ft::ftsim {

// `reg get|set|delete KEY [NAME] [TYPE] [DATA]...`; the exit code of the tool.
int reg_command(const std::vector<std::string>& args);
// `language [--as USER] [TAG]...`: sets the user's preferred UI languages, or prints them.
int language_command(const std::vector<std::string>& args);

}  // namespace ft::ftsim
