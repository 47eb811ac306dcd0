// The About category: who makes the program, how to reach them, the legal documents and the
// open-source licences.

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "about_section.h"
#include "app/core_licenses.h"
#include "app/providers/app_state.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/program_files.h"

namespace tarvex {

const QString kSupportEmail = QStringLiteral("support@tarvex.chat");

QString legalBody(const QString& markdown) {
    QStringList lines = markdown.split(QLatin1Char('\n'));
    while (!lines.isEmpty() &&
           (lines.first().startsWith(QLatin1String("# ")) || lines.first().trimmed().isEmpty()))
        lines.removeFirst();
    return lines.join(QLatin1Char('\n')).trimmed();
}

std::optional<QString> loadLegalBody(const QString& asset) {
    QFile file(program_files::assetPath(asset));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return legalBody(QString::fromUtf8(file.readAll()));
}

namespace {

void showDocument(QWidget* context, const QString& title, const QString& markdown, bool isMarkdown = true) {
    showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* view = new QTextBrowser();
            view->setObjectName(QStringLiteral("legalDocument"));
            view->setOpenExternalLinks(true);
            view->setFrameShape(QFrame::NoFrame);
            if (isMarkdown) {
                view->setMarkdown(markdown);
            } else {
                view->setPlainText(markdown);
            }
            view->setMinimumHeight(400);
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* dialog = new TarvexDialog(title, view, {close});
            dialog->setCardSize(QSize(640, 520));
            return dialog;
        },
        context);
}

TarvexButton* linkButton(KitIcon icon, const QString& label, std::function<void()> onPress) {
    auto* b = new TarvexButton(label, TarvexButtonVariant::ghost, std::move(onPress));
    b->setIcon(icon);
    b->setObjectName(label);
    return b;
}

}  // namespace

std::vector<QWidget*> aboutContactButtons() {
    auto* email = linkButton(KitIcon::copy, kSupportEmail, {});
    QPointer<TarvexButton> emailRef(email);
    email->setOnPress([emailRef] {
        QGuiApplication::clipboard()->setText(kSupportEmail);
        if (emailRef)
            TarvexToast::show(emailRef, QStringLiteral("Email copied to clipboard"),
                              TarvexToastType::success);
    });
    auto* site = linkButton(KitIcon::network, QStringLiteral("tarvex.chat"),
                            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://tarvex.chat"))); });
    return {email, site};
}

QString openSourceLicensesText() {
    QString text;
    for (const LicenseEntry& e : LicenseRegistry::entries())
        text += e.packages.join(QStringLiteral(", ")) + QStringLiteral("\n\n") + e.text +
                QStringLiteral("\n\n\n");
    return text;
}

QWidget* buildAboutSection(AppState&) {
    auto* header = new SettingsCard(QStringLiteral("About"));
    header->add(new SettingsText(QStringLiteral("Tarvex"), 24, SettingsInk::primary, 700, false));
    header->add(new SettingsText(QStringLiteral("Beta Version"), 13, SettingsInk::accent, 600, false));
    header->add(settingsCaption(QStringLiteral("by Velquin"), 12));

    auto* contact = new SettingsCard(QStringLiteral("Contact"));
    for (QWidget* button : aboutContactButtons()) contact->add(settingsRow({button, settingsStretch()}));
    auto* community = new SettingsCard(QStringLiteral("Follow & Support"));
    QWidget* none = settingsCaption(QString::fromUtf16(kNoCommunityPagesText));
    none->setObjectName(QStringLiteral("aboutNoCommunityPages"));
    community->add(none);

    auto* legal = new SettingsCard(QStringLiteral("Legal"));
    const auto document = [legal](const QString& asset, const QString& title) {
        QPointer<SettingsCard> where(legal);
        return [where, asset, title] {
            const auto body = loadLegalBody(asset);
            if (body && where) showDocument(where, title, *body);
        };
    };
    legal->add(settingsRow(
        {linkButton(KitIcon::shield, QStringLiteral("Privacy Policy"),
                    document(QStringLiteral("legal/PRIVACY_POLICY.md"), QStringLiteral("Privacy Policy"))),
         settingsStretch()}));
    legal->add(settingsRow(
        {linkButton(KitIcon::info, QStringLiteral("Terms of Use"),
                    document(QStringLiteral("legal/TERMS_OF_USE.md"), QStringLiteral("Terms of Use"))),
         settingsStretch()}));
    QPointer<SettingsCard> legalRef(legal);
    legal->add(settingsRow({linkButton(KitIcon::copy, QStringLiteral("Open-Source Licenses"),
                                       [legalRef] {
                                           if (legalRef)
                                               showDocument(legalRef, QStringLiteral("Open-Source Licenses"),
                                                            openSourceLicensesText(), false);
                                       }),
                            settingsStretch()}));
    return settingsCardList({header, contact, community, legal});
}

}  // namespace tarvex
