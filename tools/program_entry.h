// The program's own entry point. The simulator build compiles the program's main under this
// name, so that the runner can run it on a console.
#pragma once

int slotcopy_main();
