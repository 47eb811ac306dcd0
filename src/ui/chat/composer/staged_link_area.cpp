#include "ui/chat/composer/staged_link_area.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "bridge/api/share.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/composer/composer_glyph.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/link_card_facts.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {

namespace {

constexpr int kBox = 48;
constexpr int kHeight = 8 + kBox + 8;

QColor toneColor(LinkCardTone tone, const TarvexTheme& theme) {
    switch (tone) {
        case LinkCardTone::success:
            return theme.success;
        case LinkCardTone::danger:
            return theme.danger;
        case LinkCardTone::secondary:
            break;
    }
    return theme.textSecondary;
}

}  // namespace

StagedLinkCard::StagedLinkCard(std::function<void()> onRemove, QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    TarvexPressable::Options options;
    options.onTap = std::move(onRemove);
    options.padding = QMargins(4, 4, 4, 4);
    options.cornerRadius = 4;
    options.semanticLabel = QStringLiteral("Remove link preview");
    _remove =
        new TarvexPressable(new GlyphView(KitIcon::close, 16, &TarvexTheme::textSecondary), options, this);
    _spin.setInterval(50);
    connect(&_spin, &QTimer::timeout, this, [this] {
        _angle = (_angle + 30) % 360;
        update();
    });
}

void StagedLinkCard::setContent(Content content) {
    _content = std::move(content);
    setAccessibleName(_content.title);
    setAccessibleDescription(_content.subtitle);
    if (_content.loading && _content.leading == Leading::placeholder) {
        _spin.start();
    } else {
        _spin.stop();
    }
    update();
}

void StagedLinkCard::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme.surface);
    p.fillRect(QRectF(0, 0, width(), 1), theme.border);
    const QRectF box(12, 8, kBox, kBox);
    const double radius = _content.leading == Leading::linkIcon ? 6 : theme.radiusSm;
    if (_content.leading == Leading::thumbnail && !_content.thumbnail.isNull()) {
        paintCoverImage(p, _content.thumbnail, box, radius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(box, radius, radius);
        const QRectF icon(box.center().x() - 10, box.center().y() - 10, 20, 20);
        if (_content.leading == Leading::linkIcon) {
            paintKitIcon(p, appLinkIcon(_content.linkType), icon,
                         _content.danger ? theme.danger : theme.accent);
        } else if (_content.loading) {
            p.setPen(QPen(theme.accent, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawArc(icon.adjusted(2, 2, -2, -2), -_angle * 16, 270 * 16);
        } else {
            paintKitIcon(p, KitIcon::info, icon, theme.textSecondary);
        }
    }
    const double left = box.right() + 8;
    const double right = _remove->geometry().left() - 8;
    const double width = std::max(0.0, right - left);
    const TextStyle titleStyle = TarvexTypography::caption().withWeight(600);
    const TextStyle subtitleStyle = TarvexTypography::caption();
    const QFontMetricsF titleMetrics(titleStyle.font()), subtitleMetrics(subtitleStyle.font());
    const double top = box.center().y() - (titleMetrics.height() + 2 + subtitleMetrics.height()) / 2;
    p.setFont(titleStyle.font());
    p.setPen(_content.danger ? theme.danger : theme.textPrimary);
    p.drawText(QRectF(left, top, width + 1, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(_content.title, Qt::ElideRight, width));
    p.setFont(subtitleStyle.font());
    p.setPen(toneColor(_content.tone, theme));
    p.drawText(QRectF(left, top + titleMetrics.height() + 2, width + 1, subtitleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               subtitleMetrics.elidedText(_content.subtitle, Qt::ElideRight, width));
}

void StagedLinkCard::resizeEvent(QResizeEvent*) {
    // The remove button sits at the right, centred on the row.
    const QSize hint = _remove->sizeHint();
    _remove->setGeometry(width() - 12 - hint.width(), (height() - hint.height()) / 2, hint.width(),
                         hint.height());
}

StagedLinkArea::StagedLinkArea(AppState& state, LinkStager& stager, QWidget* parent)
    : QWidget(parent), _state(state), _stager(stager) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _card = new StagedLinkCard(
        [this] {
            if (_stager.stagedLink()) {
                _stager.dismissAppLink();
            } else {
                _stager.dismissPreview();
            }
        },
        this);
    layout->addWidget(_card);
    connect(&_stager, &LinkStager::changed, this, &StagedLinkArea::refresh);
    connect(&_state.serverListProvider(), &StateHolder::changed, this, &StagedLinkArea::refresh);
    connect(&_state.shareTabProvider(), &StateHolder::changed, this, &StagedLinkArea::refresh);
    refresh();
}

void StagedLinkArea::validateShare(const TarvexLink& link) {
    if (link.url == _checkedUrl) return;
    _checkedUrl = link.url;
    _valid = true;
    _rootHash.reset();
    QPointer<StagedLinkArea> self(this);
    startDetached([](QPointer<StagedLinkArea> self, QString url) -> QCoro::Task<void> {
        std::optional<QString> root;
        try {
            auto decoding = api::shareDecodeLink(url.toStdString());
            root = QString::fromStdString((co_await decoding).rootHash);
        } catch (const std::exception&) {
        }
        // A result for a link no longer staged is dropped.
        if (!self || self->_checkedUrl != url) co_return;
        self->_valid = root.has_value();
        self->_rootHash = root;
        self->refresh();
    }(self, link.url));
}

void StagedLinkArea::refresh() {
    const auto& url = _stager.stagedUrl();
    setVisible(url.has_value());
    if (!url) return;
    StagedLinkCard::Content content;
    if (const auto& link = _stager.stagedLink()) {
        if (link->type == TarvexLinkType::share) {
            validateShare(*link);
        } else {
            _checkedUrl.clear();
        }
        const bool share = link->type == TarvexLinkType::share;
        LinkCardFacts facts =
            linkCardFactsFor(*link, _state.serverListProvider().state(), _state.shareTabProvider().state(),
                             share ? _rootHash : std::nullopt);
        facts.valid = !share || _valid;
        const LinkCardText text = stagedLinkCardText(*link, facts);
        content.title = text.title;
        content.subtitle = text.subtitle;
        content.tone = text.tone;
        content.leading = StagedLinkCard::Leading::linkIcon;
        content.linkType = link->type;
        content.danger = !facts.valid;
    } else {
        const auto& preview = _stager.stagedPreview();
        content.title = stagedPreviewTitle(*url, preview, _stager.previewLoading());
        content.subtitle = stagedPreviewSubtitle(*url, preview);
        content.loading = _stager.previewLoading();
        if (preview) content.thumbnail = linkPreviewThumbnail(preview->thumbnailBase64);
        content.leading = content.thumbnail.isNull() ? StagedLinkCard::Leading::placeholder
                                                     : StagedLinkCard::Leading::thumbnail;
    }
    _card->setContent(std::move(content));
}

}  // namespace tarvex

#include "moc_staged_link_area.cpp"
