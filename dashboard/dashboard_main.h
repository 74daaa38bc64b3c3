// Entry of the settings window role.
#pragma once

namespace trimlet::dashboard {

// Opens the settings window and runs its event loop; returns once the window is closed.
int main(int argc, char** argv);

}  // namespace trimlet::dashboard
