// The hosted build defines no primitive inline: each is an ordinary call into
// the seam over the emulated PC, and zelkov-sim's link-time optimisation
// inlines the hot ones into the core's loops.
#pragma once
