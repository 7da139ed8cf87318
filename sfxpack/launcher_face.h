#ifndef SFXPACK_LAUNCHER_FACE_H
#define SFXPACK_LAUNCHER_FACE_H

// The face a container shows before it runs: the icon and the version
// information of the program it carries (or of an .ico the user names), set
// by rebuilding the launcher's resources. A part of the program's face that
// is malformed is left out with a warning; the launcher's own stays for it.

#include "container_plan.h"

// Stages the rebuilt launcher image in the plan, with the manifest the level
// staging chose. Returns false and leaves the plan as it was when there is
// nothing to set: the user keeps the launcher's own and names no icon, or the
// program has neither icon nor version information. Raises tool_error for an
// .ico that cannot be used or a launcher whose resources cannot be rebuilt.
bool stage_launcher_face(container_plan& plan, const pack_request& request);

#endif
