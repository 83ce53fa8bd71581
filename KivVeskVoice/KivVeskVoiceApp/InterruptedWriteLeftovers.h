#pragma once
// What writes cut short by a crash or a kill leave behind: the temporary files of the
// preferences files and the chat history, and the partial transfers in the model folders. A
// start never reads them, but each kill leaves one more (a model transfer can leave gigabytes),
// so the application removes them at start, and only once it holds the one-instance lock: no
// other instance can then be writing them.
#include "platform/AppPaths.h"

#include <cstddef>

namespace kiv {

// Removes the leftovers of this user's earlier runs; returns how many files went.
std::size_t removeInterruptedWriteLeftovers(const AppPaths& paths);

}  // namespace kiv
