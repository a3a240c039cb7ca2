#include "library_state.h"

namespace vorn {

constinit LibraryState state{};

}  // namespace vorn
