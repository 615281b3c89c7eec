/*
 * Paints the MDI area's background and keeps its look in the user's INI profile. Construction
 * resets to defaults, reads the stored mode, origin, colour and picture file, and falls back to
 * the built-in tile when no file name is stored; the destructor writes the settings back when
 * m_persist is set. Every picture passes through mapColours, which swaps exact greys for palette
 * colours. On each paint the built-in tile is rebuilt if the screen scale changed, then
 * paintBackground fills the area or draws the picture by display mode.
 */
#include "MdiClient.h"

#include "common/Artwork.h"
#include "common/Messages.h"
#include "common/ShellRules.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QSettings>

namespace dr420 {
namespace {
// These two names choose the INI file's place, so changing either leaves earlier saved settings
// unread.
const QString kOrganisation = QStringLiteral("Local AppWizard-Generated Applications");
const QString kSection = QStringLiteral("MDIClient");

QSettings profile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kAppTitle);
}

// BkColor is stored as the packed number from colorRef, and read back through the matching
// colorRef helpers.
unsigned toColorRef(const QColor &c)
{
    return colorRef(c.red(), c.green(), c.blue());
}

QColor fromColorRef(unsigned c)
{
    return QColor(colorRefRed(c), colorRefGreen(c), colorRefBlue(c));
}
} // namespace

CMDIClient::CMDIClient(QWidget *parent)
    : QMdiArea(parent)
{
    reset();
    readSettings(); // attached at construction
    // A stored file name that failed to load still skips this, leaving the plain colour.
    if (m_fileName.isEmpty())
        loadBuiltInPicture();
}

CMDIClient::~CMDIClient()
{
    if (m_persist)
        writeSettings();
}

QColor CMDIClient::workspaceColour()
{
    // QMdiArea's own default background is the palette's dark shade.
    return QApplication::palette().color(QPalette::Dark);
}

QColor CMDIClient::buttonHighlightColour()
{
    return QApplication::palette().color(QPalette::Light);
}

void CMDIClient::reset()
{
    m_origin = QPoint();
    m_mode = Tile;
    m_fileName.clear();
    m_background = workspaceColour();
    m_picture = QImage();
    // Cleared so paintEvent does not rebuild a tile that is no longer shown.
    m_builtIn = false;
    viewport()->update();
}

void CMDIClient::setBackgroundColour(const QColor &colour)
{
    m_background = colour;
    viewport()->update();
}

void CMDIClient::setDisplayMode(int mode)
{
    m_mode = mode;
    viewport()->update();
}

namespace {
// Replaces exact colours (alpha ignored), as the platform's bitmap loader does.
void mapColours(QImage &img, std::initializer_list<std::pair<QRgb, QRgb>> pairs)
{
    // RGB32 makes each scan line an array of QRgb, so pixels can be compared and written in place.
    img = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Alpha is forced opaque before comparing: 0x00C0C0C0 becomes 0xFFC0C0C0, which equals
            // qRgb(192, 192, 192); the first matching pair wins.
            const QRgb px = line[x] | 0xFF000000u;
            for (const auto &[from, to] : pairs)
                if (px == from) {
                    line[x] = to;
                    break;
                }
        }
    }
}
} // namespace

bool CMDIClient::loadBuiltInPicture()
{
    QImage img = artwork::mdiTile(viewport()->devicePixelRatioF());
    // The tile's mid grey takes the workspace shade and its white the light shade, so it follows
    // the palette.
    mapColours(img, {{qRgb(192, 192, 192), workspaceColour().rgb()}, {qRgb(255, 255, 255), buttonHighlightColour().rgb()}});
    m_picture = img;
    m_builtIn = true;
    viewport()->update();
    return !m_picture.isNull();
}

bool CMDIClient::loadPictureFile(const QString &path, bool map3DColours)
{
    QImage img(path);
    if (img.isNull())
        return false;
    if (map3DColours) {
        // The picture's 3-D greys become the desktop's 3-D colours.
        const QPalette pal = QApplication::palette();
        mapColours(img, {{qRgb(128, 128, 128), pal.color(QPalette::Dark).rgb()},
                         {qRgb(192, 192, 192), pal.color(QPalette::Button).rgb()},
                         {qRgb(223, 223, 223), pal.color(QPalette::Midlight).rgb()}});
    }
    // Both paths leave the picture in RGB32.
    m_picture = img.convertToFormat(QImage::Format_RGB32);
    m_builtIn = false;
    m_fileName = path;
    viewport()->update();
    return true;
}

void CMDIClient::readSettings()
{
    QSettings s = profile();
    s.beginGroup(kSection);
    m_mode = s.value(QStringLiteral("DisplayMode"), 0).toInt();
    m_origin = QPoint(s.value(QStringLiteral("OriginX"), 0).toInt(), s.value(QStringLiteral("OriginY"), 0).toInt());
    if (s.contains(QStringLiteral("BkColor")))
        m_background = fromColorRef(s.value(QStringLiteral("BkColor")).toUInt());
    m_fileName = s.value(QStringLiteral("FileName")).toString();
    if (!m_fileName.isEmpty()) {
        // A name that does not load leaves the plain background colour.
        const QString name = m_fileName;
        if (!loadPictureFile(name, true))
            m_picture = QImage();
        m_fileName = name;
    }
    viewport()->update();
}

void CMDIClient::writeSettings() const
{
    QSettings s = profile();
    s.beginGroup(kSection);
    s.setValue(QStringLiteral("DisplayMode"), m_mode);
    s.setValue(QStringLiteral("BkColor"), toColorRef(m_background));
    s.setValue(QStringLiteral("FileName"), m_fileName);
    s.setValue(QStringLiteral("OriginX"), m_origin.x());
    s.setValue(QStringLiteral("OriginY"), m_origin.y());
}

void CMDIClient::paintBackground(QPainter &p, const QSize &size) const
{
    const QRect all(QPoint(0, 0), size);
    if (m_picture.isNull()) {
        p.fillRect(all, m_background);
        return;
    }
    // Steps are in logical pixels: a 64-pixel-wide image at ratio 2 advances by 32.
    const int w = int(m_picture.deviceIndependentSize().width());
    const int h = int(m_picture.deviceIndependentSize().height());
    switch (m_mode) {
    case Tile:
        // Tiles start at the top-left corner; those past the edge are clipped.
        for (int y = 0; y < size.height(); y += h)
            for (int x = 0; x < size.width(); x += w)
                p.drawImage(x, y, m_picture);
        break;
    case Stretch:
        // Nearest-neighbour: rows and columns are dropped or repeated, never blended.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(all, m_picture);
        break;
    case Centre:
    case AtOrigin:
    default: {
        p.fillRect(all, m_background);
        // Centring a 300-wide image in 800 gives x = 250; an image larger than the area gets a
        // negative offset and is cropped evenly.
        const QPoint at = m_mode == AtOrigin ? m_origin : QPoint((size.width() - w) / 2, (size.height() - h) / 2);
        p.drawImage(at, m_picture);
        break;
    }
    }
}

void CMDIClient::paintEvent(QPaintEvent *)
{
    // The built-in tile follows the screen's scale (a window moved to
    // another screen, a scale changed).
    if (m_builtIn && !qFuzzyCompare(m_picture.devicePixelRatio(), viewport()->devicePixelRatioF()))
        loadBuiltInPicture();
    QPainter p(viewport());
    paintBackground(p, viewport()->size());
}

void CMDIClient::resizeEvent(QResizeEvent *event)
{
    QMdiArea::resizeEvent(event);
    // Tiles are anchored at the top-left, so a resize only exposes new area; the other modes
    // depend on the size and need a full repaint.
    if (m_mode != Tile)
        viewport()->update();
}

} // namespace dr420
