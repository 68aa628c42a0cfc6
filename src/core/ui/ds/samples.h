// The sample lookups shared by whole families of element kinds: the name of the sample data a
// specimen variant shows in the design catalogue. The program itself never reads these names.
#pragma once

#include <string_view>

namespace ft::ds {

namespace data {
// The data kinds' sample: the word itself for the words that have their own data, "folder" for
// the three folder rows, empty otherwise.
std::string_view sample_for(std::string_view word);
}  // namespace data

namespace feedback {
std::string_view sample_for(std::string_view word);
}  // namespace feedback

namespace popups {
std::string_view sample_for(std::string_view word);
}  // namespace popups

}  // namespace ft::ds
