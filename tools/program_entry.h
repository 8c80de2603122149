// The programs' own entry points. The simulator build compiles each program's main under its
// name, so that the runner can run it on a console.
#pragma once

int slotcopy_main();
int slotsave_main();
