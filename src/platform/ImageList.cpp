#include "platform/ImageList.h"

#include <QList>
#include <QString>

// The pictures are compiled into the static GUI library; registering them
// here keeps the linker from dropping them. Q_INIT_RESOURCE must stand
// outside any namespace.
static void InitImageResources() { Q_INIT_RESOURCE(images); }

QIcon ImageListIcon(int index)
{
    static const QList<QIcon> icons = [] {
        InitImageResources();
        QList<QIcon> list;
        for (int i = 0; i < ImageListCount; ++i)
            list.append(QIcon(QStringLiteral(":/images/%1.svg").arg(i)));
        return list;
    }();
    return index >= 0 && index < icons.size() ? icons.at(index) : QIcon();
}
