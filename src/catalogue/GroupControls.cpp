/*
 * Toggles the enabled state of a group box's direct child widgets; a null box is ignored.
 */
#include "GroupControls.h"

#include <QGroupBox>

void EnableGroupControls(QGroupBox *groupBox, bool enabled)
{
    if (!groupBox)
        return;
    const auto controls = groupBox->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}
