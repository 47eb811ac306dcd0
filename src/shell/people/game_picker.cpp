/*
 * Searches a game catalogue from a dialog and turns the chosen result into hashed assets. Typing
 * restarts a debounce timer, whose timeout starts a search coroutine; the outcome picks the state
 * for which the dialog body is rebuilt. A tap on a result stores the game in a shared slot and
 * closes the route, and the closing callback hands that slot to the caller. Baking is a separate
 * step that takes a picked game, fetches its cover, key art, details and company logos, and yields
 * whatever it could get. Coroutines that touch widgets hold them by QPointer, because a widget may
 * die while one is suspended.
 */
#include "shell/people/game_picker.h"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "bridge/api/showcase.h"
#include "bridge/api/storage.h"
#include "app/detached_task.h"
#include "app/services/gif_thumb_cache.h"
#include "ui/common/frame/dialog_parts.h"
#include "tarvex/log_area.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/user_settings/game_catalogue_card.h"
#include "theme/kit_scale.h"

namespace tarvex {

// Copies the pieces that are present, in the order cover, key art, details, logos. Equal assets
// are not merged: two companies with the same logo give two entries with one hash.
std::vector<wire::ShowcaseAsset> BakedGame::allAssets() const {
    std::vector<wire::ShowcaseAsset> out;
    for (const auto* part : {&cover, &keyArt, &details})
        if (*part) out.push_back(**part);
    out.insert(out.end(), logos.begin(), logos.end());
    return out;
}

// Without a year the "year" key is not touched, so a value already in data stays there.
void writePickedGame(const PickedGame& game, OrderedJson& data) {
    data["name"] = game.name;
    if (game.year) data["year"] = *game.year;
}

// Writes a hash only for a piece that was baked; the key of a missing piece keeps what data
// already held. Logos have no key here because their hashes sit inside the details document.
void writeBakedHashes(const BakedGame& baked, OrderedJson& data) {
    if (baked.cover) data["cover"] = baked.cover->hash;
    if (baked.keyArt) data["art"] = baked.keyArt->hash;
    if (baked.details) data["details"] = baked.details->hash;
}

namespace {

constexpr int kThumbWidth = 32;
constexpr int kThumbHeight = 43;
constexpr int kMaxResultsHeight = 320;

// Awaits the task and turns a std::exception into nullopt, so callers test a value instead of
// catching. Anything thrown that does not derive from std::exception still passes through. When T
// is itself optional the result has two layers: the outer one says whether the call succeeded, the
// inner one whether it had a value.
template <typename T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task) {
    try {
        co_return co_await task;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Serves both game covers and company logos. The url is taken by value so that the coroutine owns
// it while suspended.
QCoro::Task<std::optional<wire::ShowcaseAsset>> fetchCover(std::string url) {
    co_return co_await attempt(api::showcaseFetchCover(std::move(url)));
}

// The stored details without "artwork", each company's logo fetched and named by its asset's
// hash (a logo that cannot be fetched is dropped from its company).
QCoro::Task<void> bakeDetails(std::int64_t gameId, BakedGame& out) {
    auto asking = attempt(api::showcaseGameDetails(gameId));
    const std::optional<std::optional<wire::GameCardDetails>> answer = co_await asking;
    // The first test catches a failed call, the second a call that succeeded without details.
    // Either way out keeps no key art, details or logos.
    if (!answer || !*answer) co_return;
    const wire::GameCardDetails& details = **answer;
    // With exceptions turned off, malformed text gives a discarded value, which the next check
    // rejects along with valid JSON that is not an object.
    OrderedJson document = OrderedJson::parse(details.detailsJson, nullptr, false);
    if (document.is_discarded() || !document.is_object()) co_return;
    document.erase("artwork");
    if (details.keyArt) {
        auto fetching = attempt(api::showcaseFetchKeyArt(*details.keyArt));
        out.keyArt = co_await fetching;
    }
    if (const auto companies = document.find("companies");
        companies != document.end() && companies->is_array()) {
        // Companies are edited in place, and the reference stays valid across the awaits because
        // the document lives in this coroutine's frame. Logos are fetched one after another.
        for (OrderedJson& company : *companies) {
            if (!company.is_object()) continue;
            const auto logo = company.find("logo");
            // A company whose logo is missing, not a string or empty is left exactly as it is; the
            // key is erased only after a failed fetch.
            if (logo == company.end() || !logo->is_string() || logo->get<std::string>().empty()) continue;
            auto fetching = fetchCover(logo->get<std::string>());
            std::optional<wire::ShowcaseAsset> asset = co_await fetching;
            if (asset) {
                // The hash must be read before the next line moves the asset away.
                company["logo"] = asset->hash;
                out.logos.push_back(std::move(*asset));
            } else {
                company.erase("logo");
            }
        }
    }
    // Serialised only after the loop, so the text already names the logos by hash and a changed
    // logo also changes the details hash.
    const std::string text = document.dump();
    wire::ShowcaseAsset asset;
    // The SHA-256 is taken over the very bytes stored below, written as 64 lowercase hex digits.
    // Changing the serialisation, even just whitespace or key order, changes the hash.
    asset.hash = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
                     .toHex()
                     .toStdString();
    asset.bytes = wire::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
    out.details = std::move(asset);
}

// The result's cover scaled to fill the box with rounded corners, or the fallback: the raised
// surface with a game icon.
class GameThumb : public QWidget {
  public:
    explicit GameThumb(const std::optional<std::string>& url) {
        setFixedSize(kThumbWidth, kThumbHeight);
        setObjectName(QStringLiteral("gameThumb"));
        if (!url) return;
        const QUrl address(QString::fromStdString(*url));
        // An address with another scheme, or with none, starts no load and leaves the fallback on
        // show.
        if (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")) return;
        startDetached(load(QPointer<GameThumb>(this), address.toString()));
    }

    bool hasPicture() const { return !_picture.isNull(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        // The clip covers both branches below, so the fallback surface gets the same rounded
        // corners as a picture.
        p.setClipPath(shape);
        if (_picture.isNull()) {
            p.fillRect(rect(), theme.surfaceAlt);
            paintKitIcon(p, KitIcon::gamepad, QRectF(rect()).adjusted(6, 11, -6, -11), theme.textMuted);
            return;
        }
        // Expanding fills the box and lets the longer side overflow. A stored picture of 64 by 96
        // becomes 32 by 48, so the target starts at y = (43 - 48) / 2 = -2.5 and the clip cuts 2.5
        // off the top and the bottom.
        const QSizeF scaled = QSizeF(_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        p.drawImage(target, _picture);
    }

  private:
    // Static and given a QPointer because the row may be deleted while the bytes load; self must
    // be tested after the await and before use. Missing or undecodable bytes keep the fallback.
    static QCoro::Task<void> load(QPointer<GameThumb> self, QString url) {
        auto loading = GifThumbCache::instance().load(url);
        const std::optional<QByteArray> bytes = co_await loading;
        if (!self || !bytes) co_return;
        QImage picture = QImage::fromData(*bytes);
        if (picture.isNull()) co_return;
        // Kept at twice the box size so that it stays sharp on high-density screens. A 600 by 900
        // cover is stored as 64 by 96 instead of at full size.
        self->_picture = picture.scaled(kThumbWidth * 2, kThumbHeight * 2, Qt::KeepAspectRatioByExpanding,
                                        Qt::SmoothTransformation);
        self->update();
    }

    QImage _picture;
};

QLabel* oneLine(const QString& text, double size, const QColor& color, int weight = 400) {
    QLabel* label = textLabel(text, size, color, weight);
    // The zero minimum and the ignored width hint let a long name be cut to the space left in the
    // row instead of widening the dialog; the tooltip still gives the full text.
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setToolTip(text);
    return label;
}

// The tag of a result as a small chip.
QLabel* tagChip(const QString& text) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QLabel* chip = textLabel(text, 10, theme.textSecondary, 600);
    chip->setObjectName(QStringLiteral("gameTag"));
    chip->setContentsMargins(6, 1, 6, 1);
    setThemeStyleSheet(chip, [](const TarvexTheme& t) {
        return QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(cssColor(t.surfaceAlt));
    });
    return chip;
}

// The picker's content: the search field and, under it, the spinner, the error, the empty state
// or the results.
class GamePickerView : public QWidget {
  public:
    // The picked slot is shared with the dialog's closing callback, which reads it after a result
    // is tapped. The body and its layout must exist before show() is called at the end, because
    // show() empties that layout.
    GamePickerView(TarvexDialogRoute* route, std::shared_ptr<std::optional<PickedGame>> picked)
        : _route(route), _picked(std::move(picked)) {
        setObjectName(QStringLiteral("gamePicker"));
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        _field = new TarvexTextField({.placeholder = QStringLiteral("Search games…"),
                                      .onChanged = [this](const QString& text) { queryChanged(text); },
                                      .autofocus = true});
        _field->setObjectName(QStringLiteral("gameSearch"));
        column->addWidget(_field);
        _body = new QWidget(this);
        auto* body = new QVBoxLayout(_body);
        body->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_body);
        QLabel* credit = textLabel(QStringLiteral("Game data from IGDB"), 9, theme.textMuted);
        credit->setObjectName(QStringLiteral("gameCredit"));
        column->addWidget(credit);
        // Starting a running timer again restarts it, so a burst of typing leads to one search,
        // for the latest text, once the typing has paused.
        _debounce.setSingleShot(true);
        _debounce.setInterval(kGameSearchDebounceMs);
        connect(&_debounce, &QTimer::timeout, this, [this] { search(_pending); });
        setMinimumWidth(380);
        show(State::idle);
    }

  private:
    enum class State { idle, loading, error, empty, results };

    void queryChanged(const QString& text) {
        _pending = text;
        _debounce.start();
        // The empty state only stands for the query actually searched.
        if (_shown == State::empty && text.trimmed() != _searched) show(State::idle);
    }

    void search(const QString& query) {
        // Blank text returns to idle without a request and forgets the previous answer.
        if (query.trimmed().isEmpty()) {
            _results.clear();
            _error = false;
            _searched.clear();
            show(State::idle);
            return;
        }
        _error = false;
        show(State::loading);
        // The query is copied into the coroutine, so later typing that overwrites _pending does
        // not alter a running search.
        startDetached(run(QPointer<GamePickerView>(this), query), logs::app(u"Game search failed: "));
    }

    // The view may be deleted during an await, so self is tested again after each one before a
    // member is touched.
    static QCoro::Task<void> run(QPointer<GamePickerView> self, QString query) {
        auto searching = attempt(api::showcaseGameSearch(query.toStdString()));
        std::optional<wire::List<wire::GameSearchResult>> hits = co_await searching;
        if (!self) co_return;
        // No value means that the call failed; a successful search without matches is an empty
        // list and goes on below.
        if (!hits) {
            // Without a catalogue named the search cannot succeed however good the connection.
            auto reading = attempt(api::loadSetting(std::string(kGameCatalogueSettingKey)));
            const std::optional<std::optional<std::string>> named = co_await reading;
            if (!self) co_return;
            // True only if the setting was read and is unset or blank. If reading it failed as
            // well, the general failure text is used.
            const bool none =
                named && QString::fromStdString(named->value_or(std::string())).trimmed().isEmpty();
            self->_error = true;
            // Must be set before show(), which copies the text into the label it builds.
            self->_errorText = none ? kNoGameCatalogueText : kGameSearchFailedText;
            self->show(State::error);
            co_return;
        }
        // Results and query are stored first because showNoResults() and show() both read them.
        self->_results.assign(hits->begin(), hits->end());
        self->_searched = query.trimmed();
        self->show(self->showNoResults() ? State::empty : State::results);
    }

    // Also requires the field to still hold the searched query. If the user has typed on, an empty
    // answer is shown as a results list without rows, not as a message about text no longer in the
    // field.
    bool showNoResults() const {
        return _results.empty() && !_searched.isEmpty() && _searched == _field->text().trimmed();
    }

    void show(State state) {
        _shown = state;
        // Nothing in the body is on the stack here (a result's tap closes the picker instead), so
        // what it showed goes at once.
        QLayout* body = _body->layout();
        // takeAt() hands the item over to the caller, and deleting a layout item does not delete
        // its widget, so both are deleted, the widget first.
        while (QLayoutItem* item = body->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        switch (state) {
            case State::idle:
                return;
            case State::loading: {
                auto* spinner = new TarvexSpinner(20, 2);
                spinner->setObjectName(QStringLiteral("gameSearching"));
                body->addWidget(spinner);
                body->setAlignment(spinner, Qt::AlignHCenter);
                return;
            }
            case State::error: {
                auto* row = new QWidget();
                row->setObjectName(QStringLiteral("gameSearchError"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                line->addWidget(new KitIconView(KitIcon::errorMark, &TarvexTheme::danger, 16));
                QLabel* text = dialogLine(_errorText, 12, theme.danger);
                text->setObjectName(QStringLiteral("gameSearchErrorText"));
                line->addWidget(text, 1);
                body->addWidget(row);
                return;
            }
            case State::empty: {
                auto* box = new QWidget();
                box->setObjectName(QStringLiteral("gameNoResults"));
                auto* lines = new QVBoxLayout(box);
                lines->setContentsMargins(0, 8, 0, 8);
                lines->setSpacing(4);
                auto* icon = new KitIconView(KitIcon::search, &TarvexTheme::textMuted, 22);
                lines->addWidget(icon, 0, Qt::AlignHCenter);
                QLabel* first =
                    dialogLine(QStringLiteral("No games found for “") + _searched + QStringLiteral("”"), 13,
                               theme.textPrimary);
                first->setObjectName(QStringLiteral("gameNoResultsText"));
                // The line repeats what the user typed; as plain text, markup in the query is
                // displayed literally.
                first->setTextFormat(Qt::PlainText);
                first->setAlignment(Qt::AlignHCenter);
                lines->addWidget(first);
                QLabel* hint = dialogLine(QStringLiteral("Check the spelling or try a shorter name."), 11,
                                          theme.textMuted);
                hint->setAlignment(Qt::AlignHCenter);
                lines->addWidget(hint);
                body->addWidget(box);
                return;
            }
            case State::results:
                body->addWidget(resultList());
                return;
        }
    }

    QWidget* resultList() {
        auto* list = new QWidget();
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // The tap handlers capture a guarded route, the shared slot and a copy of the game, so
        // they rely neither on this view nor on _results, which a later search replaces.
        QPointer<TarvexDialogRoute> route(_route);
        const auto chosen = _picked;
        for (const wire::GameSearchResult& hit : _results) {
            auto* inside = new QWidget();
            auto* line = new QHBoxLayout(inside);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(10);
            line->addWidget(new GameThumb(hit.coverUrl));
            const QString name = QString::fromStdString(hit.name);
            line->addWidget(oneLine(name, 13, theme.textPrimary, 600), 1);
            if (hit.badge) line->addWidget(tagChip(QString::fromStdString(*hit.badge)));
            if (hit.year) line->addWidget(textLabel(QString::number(*hit.year), 12, theme.textSecondary));
            PickedGame picked{hit.id, hit.name, std::nullopt, hit.coverUrl};
            if (hit.year) picked.year = int(*hit.year);
            auto* row = new TarvexPressable(inside, {.onTap =
                                                         [route, chosen, picked] {
                                                             if (!route) return;
                                                             *chosen = picked;
                                                             route->close(QVariant(true));
                                                         },
                                                     .cornerRadius = theme.radiusMd,
                                                     .padding = QMargins(6, 4, 8, 4),
                                                     .semanticLabel = name});
            row->setObjectName(QStringLiteral("gameResult"));
            rows->addWidget(row);
        }
        auto* scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("gameResults"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The list already has its layout and rows here, as QScrollArea expects the layout to be
        // set before setWidget().
        scroll->setWidget(list);
        scroll->viewport()->setAutoFillBackground(false);
        // Has to follow setWidget(), which turns background filling on for the widget it receives.
        list->setAutoFillBackground(false);
        scroll->setMaximumHeight(kMaxResultsHeight);
        // A short list asks for its own height, so it shows without scrolling; a long one is held
        // to the cap and scrolls.
        ZoomedMetrics::setMeasuredMinimumHeight(
            scroll, std::min(KitScale::ipx(kMaxResultsHeight), list->sizeHint().height()));
        return scroll;
    }

    TarvexDialogRoute* _route;
    std::shared_ptr<std::optional<PickedGame>> _picked;
    TarvexTextField* _field;
    QWidget* _body;
    QTimer _debounce;
    // The latest field text, untrimmed, waiting for the timer.
    QString _pending;
    // The trimmed query of the last search that got an answer; a failed search leaves it alone and
    // blank text clears it.
    QString _searched;
    std::vector<wire::GameSearchResult> _results;
    bool _error = false;
    QString _errorText = kGameSearchFailedText;
    State _shown = State::idle;
};

}  // namespace

TarvexDialogRoute* showGamePickerDialog(QWidget* context,
                                        std::function<void(std::optional<PickedGame>)> done) {
    // One slot shared by the view that writes it and the closing callback that reads it, so it
    // outlives the dialog's widgets.
    auto picked = std::make_shared<std::optional<PickedGame>>();
    return showTarvexDialog(
        [picked](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->dismiss();
            });
            cancel->setObjectName(QStringLiteral("gamePickerCancel"));
            return new TarvexDialog(QStringLiteral("Find a Game"), new GamePickerView(route, picked),
                                    {cancel});
        },
        context,
        [done = std::move(done), picked](std::optional<QVariant> answer) {
            // A route that closes without an answer gives nullopt, whatever the slot holds.
            done(answer ? *picked : std::nullopt);
        });
}

// Missing pieces are left empty instead of failing the whole bake. The game is taken by value so
// that it survives the suspensions.
QCoro::Task<BakedGame> bakeGame(PickedGame game) {
    BakedGame baked;
    if (game.coverUrl) {
        auto fetching = fetchCover(*game.coverUrl);
        baked.cover = co_await fetching;
    }
    try {
        // bakeDetails() writes through a reference to baked, so it must be awaited here while
        // baked is alive.
        auto baking = bakeDetails(game.id, baked);
        co_await baking;
    } catch (const std::exception&) {
        // Key art and logos are filled in before the details, so an exception can leave a partial
        // set. All three are dropped together, and the cover fetched earlier is kept.
        baked.keyArt.reset();
        baked.details.reset();
        baked.logos.clear();
    }
    co_return baked;
}

}  // namespace tarvex
