// "Name from tags": the template field beside its check box, and the name it gives the first
// listed file, shown under them as the run would plan it.
#include <memory>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "engine/batch.h"
#include "path_text.h"
#include "peldora_gui.h"

namespace {

constexpr const char* kDefaultTemplate =
    "{albumartist}/{album}/[{discnumber}-]{tracknumber:02} {title}";

}  // namespace

QWidget* PeldoraGUI::make_name_choice() {
    auto* choice = new QWidget;
    auto* column = new QVBoxLayout(choice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // Off at every start, whatever the last session did: names never depend on an earlier one.
    name_from_tags_check = new QCheckBox("Name from tags");
    name_from_tags_check->setObjectName("name_from_tags_check");
    name_from_tags_check->setToolTip(
        "Name each output and its folders from its tags: {artist}, {albumartist}, {album}, "
        "{title}, {tracknumber}, {discnumber}, {date}, {year}, {genre}, {composer}, {stem}; "
        ":02 pads a number, [...] is left out when a field in it is missing");
    name_template_entry = new QLineEdit(kDefaultTemplate);
    name_template_entry->setObjectName("name_template_entry");
    name_template_entry->setEnabled(false);
    row->addWidget(name_from_tags_check);
    row->addWidget(name_template_entry, 1);
    column->addLayout(row);
    name_preview_label = new ElidedLabel("");
    name_preview_label->setObjectName("name_preview_label");
    name_preview_label->hide();
    column->addWidget(name_preview_label);
    connect(name_from_tags_check, &QCheckBox::toggled, this, [this](bool on) {
        name_template_entry->setEnabled(on);
        name_preview_label->setVisible(on);
        update_name_preview();
    });
    connect(name_template_entry, &QLineEdit::textChanged, this, [this] { update_name_preview(); });
    return choice;
}

std::optional<Result<NameTemplate>> PeldoraGUI::chosen_name_template() const {
    if (!name_from_tags_check || !name_from_tags_check->isChecked()) return std::nullopt;
    return parse_name_template(name_template_entry->text().toStdString());
}

void PeldoraGUI::update_name_preview() {
    const std::optional<Result<NameTemplate>> name = chosen_name_template();
    if (!name) return;
    // Shortened to the label's width where it must be; the whole text is its tooltip.
    const auto show = [this](const QString& head, const QString& tail, const QString& style = {}) {
        name_preview_label->setStyleSheet(style);
        name_preview_label->show_text(head, tail);
        name_preview_label->setToolTip(head + tail);
    };
    if (!name->ok()) {
        show("Template: ", QString::fromStdString(name->reason()), "color: red;");
        return;
    }
    if (file_list.empty()) {
        show("Preview: the first file's name shows here", {});
        return;
    }
    // Planned as the run plans it, without creating anything.
    ConversionOptions options = conversion_options;
    options.name_template = std::make_shared<const NameTemplate>(**name);
    const std::vector<PlannedConversion> plan =
        plan_batch({file_inputs[0]}, output_format, std::nullopt, options, Planning::dry_run);
    show("Preview: ", from_path_text(plan.empty() ? "" : plan[0].result.output_file));
}
