#include "lib/labels/UVYRHTLabel.h"

#include "lib/foundation/UVYRUtils2.h"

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
    // OpenWWW shows the wait cursor itself.
    if (link.contains(QLatin1String("://")) || link.contains(QLatin1String("mailto:"), Qt::CaseInsensitive))
        UVYRUtils2::OpenWWW(link);
    if (OnHyperLinkClick) OnHyperLinkClick(this, link);
}

void TVYRHTLabel::leaveEvent(QEvent* event)
{
    FIsHyperLink = false;
    unsetCursor();
    QLabel::leaveEvent(event);
}
