// The faces that come with the program.
#include "app/style.hpp"

namespace app {

FontFiles find_font_files() { return bundled_font_files(); }

}  // namespace app
