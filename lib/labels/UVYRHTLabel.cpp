#include "lib/labels/UVYRHTLabel.h"

#include "lib/foundation/UVYRUtils2.h"
#include "lib/labels/UHtmlLabel.h"

TVYRHTLabel::TVYRHTLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(this, &QLabel::linkHovered, this, [this](const QString& link) {
        FIsHyperLink = !link.isEmpty();
        if (FIsHyperLink) setCursor(Qt::PointingHandCursor);
        else unsetCursor();
    });
    connect(this, &QLabel::linkActivated, this, &TVYRHTLabel::ClickLink);
}

void TVYRHTLabel::ClickLink(const QString& link)
{
    // Only web and mail addresses go to the desktop (a file:// link or any other scheme does not);
    // OpenWWW shows the wait cursor itself.
    if (IsDesktopLink(link)) UVYRUtils2::OpenWWW(link);
    if (OnHyperLinkClick) OnHyperLinkClick(this, link);
}

void TVYRHTLabel::leaveEvent(QEvent* event)
{
    FIsHyperLink = false;
    unsetCursor();
    QLabel::leaveEvent(event);
}
