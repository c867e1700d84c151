#pragma once

class QGroupBox;

// Enables or disables every control that stands directly in the group box;
// the box itself and controls nested deeper keep their own state.
void EnableGroupControls(QGroupBox *groupBox, bool enabled);
