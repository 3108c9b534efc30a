#pragma once
namespace qv {
// Builds the application and runs its event loop; returns the process exit code.
int run(int argc, char** argv);
}
