/*
 * Scales two embedded drawings to fixed square sizes and gathers the pixmaps in one QIcon.
 */
#include "console/window_icon.h"

#include <QPixmap>
#include <QString>

QIcon WindowIcon() {
    struct Drawn {
        const char* resource;
        int sizes[5];
    };
    const Drawn drawings[] = {{":/MAINICON", {16, 24}}, {":/APPICON", {32, 48, 64, 128, 256}}};
    QIcon icon;
    for (const Drawn& drawn : drawings) {
        const QPixmap drawing(QString::fromLatin1(drawn.resource));
        for (int size : drawn.sizes) {
            // The first row names two sizes; its other three elements are zero-initialised and end
            // it here.
            if (size == 0) break;
            icon.addPixmap(drawing.scaled(size, size, Qt::IgnoreAspectRatio,
                                          Qt::FastTransformation));
        }
    }
    return icon;
}
