// Process-wide state of the status window's picture animation.
#pragma once

// Frame counter of the status picture, shared by all series: a change of
// status continues from the current count and wraps to 0 only when the count
// reaches the new status's frame count. Main thread only.
extern int g_nPictureFrame;
