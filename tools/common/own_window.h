// A Windows program double-clicked in Explorer gets a console window of its own, which closes
// the moment the program ends: its last message would flash by unread. KeepOwnWindowOpen waits
// for Enter in that case only (the console serves this process alone and its input is the
// keyboard); from a command prompt, a script, a pipe or elsewhere than Windows it returns at once.
#pragma once

namespace zeloe::tools {

int KeepOwnWindowOpen(int exitCode);

}  // namespace zeloe::tools
