// The start-up runtime-library check as the program runs it, before any application object:
//
//   qv-runtime-check [LIBRARY]
//
// LIBRARY, when given, is loaded first into a new link-map namespace, which places a second
// copy of a library in the process the way a stray plug-in would. Exit code -1 (255) when the
// check refuses the start (its message is on standard error), 0 when it passes, 2 when LIBRARY
// cannot be loaded.

#include "app/runtimecheck.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc > 1 && !dlmopen(LM_ID_NEWLM, argv[1], RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    return verifySingleRuntimeEnvironment() ? 0 : -1;
}
