#pragma once

#include <QIcon>

// Pictures of the shared image list, by their fixed index.
enum TImageIndex {
    iiDatabaseConnected = 0,
    iiDeleteDatabase = 1,
    iiAddDatabase = 2,
    iiDatabaseDisconnected = 3,
    iiEditDatabase = 4,
    iiDisconnect = 5,
    iiConnect = 6,
    iiExploreLogs = 7,
    iiNewLogExplorer = 8,
    iiArchivedLog = 9,
    iiOnlineLog = 10
};
constexpr int ImageListCount = 11;

// The shared image list (16x16 pictures, drawn crisp at any scale): the tree,
// tool bar, menus, window bar, option tree and log lists all draw from it.
// An index outside 0..10 gives a null icon.
QIcon ImageListIcon(int index);
