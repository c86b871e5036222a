/*
 * Builds the two-page CD settings dialog from the profile on disk and writes back only what the
 * user altered. The constructor reads the settings, creates the controls and binds them to a
 * section and key, keeping the text of the value shown as a baseline. Signals then keep the
 * enabled states, the naming example and the address hint in step. On OK, accept() calls Save(),
 * which compares the controls with their baselines, edits a freshly loaded profile and hands its
 * path to the reload callback. Server protocols and the proxy password bypass the bindings, as one
 * control cannot be matched to one shown value there.
 */
#include "ui/CdOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "accuraterip/DriveOffsets.h"
#include "cd/RipSettings.h"
#include "cddb/ProxyPassword.h"
#include "common/PrivateProfile.h"
#include "musicbrainz/Lookup.h"
#include "ui/ControlIds.h"

namespace quaverly::ui {
namespace {

constexpr const char* kGeneral = "General";

// Shown when no disc is in the drive.
rip::NameValues SampleTrack() {
  rip::NameValues v;
  v.artist = "歌手";
  v.album = "专辑";
  v.trackNumber = 1;
  v.title = "第一首歌";
  v.discId = 0x8a0b5c0c;
  v.volumeId = 0x1d2e3f40;
  v.trackCount = 12;
  v.year = "2024";
  v.genre = "Pop";
  return v;
}

// A line break or other control character in a value would end its line
// and start keys of its own in the settings file.
std::string ProfileValue(const QString& text) {
  // Baseline and later value both pass through here, so adding a space at either end does not
  // count as a change.
  std::string value = text.trimmed().toStdString();
  // The cast matters where char is signed: the bytes of a UTF-8 letter are 0x80 or above, would
  // compare as negative and be erased with the control characters.
  std::erase_if(value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  return value;
}

// Hands back the same pointer with its own type, so a control can be created, named and assigned
// in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

// Read offsets of real drives stay well inside this.
constexpr int kMaxReadOffset = 5880;

QSpinBox* MakeSpin(QWidget* parent, const char* name, int low, int high, int value) {
  auto* spin = Named(new QSpinBox(parent), name);
  // The range has to come first: a new QSpinBox spans 0 to 99 and would cut a value of 588 to 99.
  // A value outside low..high is shown clamped, and since the baseline is taken from the control
  // afterwards, the file keeps its number until the field is changed.
  spin->setRange(low, high);
  spin->setValue(value);
  return spin;
}

// An item's position is the number stored, so items must not be reordered. With two items, a
// stored 5 selects index -1 and BindIndex() records "-1" as the baseline; Save() then sees no
// difference and the 5 stays in the file.
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, int value) {
  auto* list = Named(new QComboBox(parent), name);
  list->addItems(items);
  // A stored value outside the list shows no choice, and stays unless one is made.
  list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
  return list;
}

QString SiteText(const cddb::CddbSite& site) {
  return QStringLiteral("%1 - %2:%3")
      .arg(QString::fromStdString(site.location), QString::fromStdString(site.address))
      .arg(site.port);
}

// A rough test: at least one character before the first '@'. "a@b" gives index 1 and passes, "@b"
// gives 0 and an empty text -1. It only drives the hint, so an address that fails can still be
// saved.
bool ValidEmail(const QString& address) { return address.indexOf('@') >= 1; }

}  // namespace

CCdOptionsDialog::CCdOptionsDialog(CdOptionsContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
  setWindowTitle(QStringLiteral("CD 选项"));
  setMinimumWidth(480);
  // Filled in here so that Save() can call it without a test; calling an empty std::function
  // throws.
  if (!context_.reloadCdLayer)
    context_.reloadCdLayer = [](const std::filesystem::path& ini) { (void)cd::ReloadCdSettings(ini); };
  exampleValues_ = context_.firstTrack ? *context_.firstTrack : SampleTrack();

  const std::filesystem::path iniFile = context_.paths.BrondelIni();
  const PrivateProfile ini = PrivateProfile::Load(iniFile);
  cd::RipConfig rip;
  rip.Load(iniFile, context_.paths);
  // Kept as a member because UpdateExample() needs it on later edits, when this local
  // configuration is gone.
  replacementCodes_ = rip.RILC;
  cddb::CddbSettings cddb = cddb::CddbSettings::Read(ini, context_.paths);
  cddb.proxyPassword.clear();  // never shown; only whether one is stored
  hasStoredPassword_ = cddb::HasProxyPassword(ini);
  const bool hasDrive = !context_.driveName.empty();
  const cd::DriveParams drive = cd::ReadDriveSettings(ini, context_.driveName);

  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->addTab(BuildRipPage(drive, rip, hasDrive), QStringLiteral("抓轨"));
  tabs->addTab(BuildCddbPage(cddb, musicbrainz::LookupSettings::Read(ini)), QStringLiteral("CDDB"));
  layout->addWidget(tabs);

  AddOkCancel(this, layout);
  // These read controls from both pages, so they wait until both are built. The pages connect
  // their signals after setting the initial values, so the first refresh has to be made by hand.
  ApplyEnableRules();
  UpdateExample();
  UpdateEmailHint();
}

QWidget* CCdOptionsDialog::BuildRipPage(const cd::DriveParams& drive, const cd::RipConfig& rip, bool hasDrive) {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  const std::string section = cd::DriveSectionName(context_.driveName);

  auto* driveLabel = Named(new QLabel(page), "driveName");
  driveLabel->setText(hasDrive ? QString::fromStdString(context_.driveName).trimmed()
                               : QStringLiteral("没有光驱 (以下驱动器设置不可用)"));
  form->addRow(QStringLiteral("驱动器:"), driveLabel);

  // The secure mode must stay at index 1: ApplyEnableRules() tests for that number before it
  // enables the correction level.
  rippingMode_ = MakeList(page, "nRippingMode", {QStringLiteral("抖动校正 (快速)"), QStringLiteral("安全模式 (cdparanoia)")},
                          drive.nRippingMode);
  form->addRow(QStringLiteral("抓轨模式:"), rippingMode_);
  paranoiaMode_ = MakeList(page, "nParanoiaMode",
                           {QStringLiteral("0 - 仅重叠检查 (最快)"), QStringLiteral("1 - 完整校正, 不校验"),
                            QStringLiteral("2 - 校验与片段检查"), QStringLiteral("3 - 完整校正 (最安全)")},
                           drive.nParanoiaMode);
  form->addRow(QStringLiteral("纠错级别:"), paranoiaMode_);
  connect(rippingMode_, &QComboBox::currentIndexChanged, this, &CCdOptionsDialog::ApplyEnableRules);

  // Whole sectors (1/75 s), added to every track's first and last sector.
  auto* offsetStart = MakeSpin(page, "nOffsetStart", -99999, 99999, drive.nOffsetStart);
  auto* offsetEnd = MakeSpin(page, "nOffsetEnd", -99999, 99999, drive.nOffsetEnd);
  auto* offsets = new QHBoxLayout;
  offsets->addWidget(new QLabel(QStringLiteral("开始"), page));
  offsets->addWidget(offsetStart);
  offsets->addWidget(new QLabel(QStringLiteral("结束"), page));
  offsets->addWidget(offsetEnd);
  form->addRow(QStringLiteral("读取偏移 (扇区):"), offsets);

  // Stereo samples, as drive offset tables list them; beside it what the
  // kept table suggests for this model.
  auto* readOffset = MakeSpin(page, "nReadOffset", -kMaxReadOffset, kMaxReadOffset, drive.nReadOffset);
  // Only informs: the suggestion is not copied into the spin box. The label stays empty without a
  // drive or a table entry; an offset of 6 reads "+6", one of -12 reads "-12".
  auto* suggested = Named(new QLabel(page), "suggestedOffset");
  if (const auto s = hasDrive ? accuraterip::SuggestedOffset(context_.paths.cacheDir, context_.driveName) : std::nullopt)
    suggested->setText(QStringLiteral("建议: %1%2").arg(s->offset > 0 ? QStringLiteral("+") : QString()).arg(s->offset));
  auto* readOffsetRow = new QHBoxLayout;
  readOffsetRow->addWidget(readOffset);
  readOffsetRow->addWidget(suggested);
  form->addRow(QStringLiteral("读取偏移 (采样):"), readOffsetRow);

  // Provisional for the correction level: ApplyEnableRules() later requires the secure mode as
  // well.
  for (QWidget* w : std::initializer_list<QWidget*>{rippingMode_, paranoiaMode_, offsetStart, offsetEnd, readOffset})
    w->setEnabled(hasDrive);
  // Without a drive there is no section these keys belong to. Left unbound, the greyed controls
  // are not seen by Save().
  if (hasDrive) {
    BindIndex(rippingMode_, section, "nRippingMode");
    BindIndex(paranoiaMode_, section, "nParanoiaMode");
    BindNumber(offsetStart, section, "nOffsetStart");
    BindNumber(offsetEnd, section, "nOffsetEnd");
    BindNumber(readOffset, section, "nReadOffset");
  }

  template_ = Named(new QLineEdit(QString::fromStdString(rip.FileFormatString), page), "FileFormatString");
  form->addRow(QStringLiteral("文件名模板:"), template_);
  auto* codes = new QLabel(QStringLiteral("%1 艺术家  %2 专辑  %3 / %7 音轨号  %4 标题  %5 CDDB 编号  %6 卷标编号  "
                                          "%8 音轨总数  %Y 年份  %G 流派  %A 专辑艺术家;  \\ 分隔文件夹"),
                           page);
  codes->setWordWrap(true);
  form->addRow(QString(), codes);
  example_ = Named(new QLabel(page), "nameExample");
  example_->setWordWrap(true);
  example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(context_.firstTrack ? QStringLiteral("第一首:") : QStringLiteral("示例:"), example_);
  connect(template_, &QLineEdit::textChanged, this, &CCdOptionsDialog::UpdateExample);
  BindText(template_, kGeneral, "FileFormatString");

  // One row makes one 0/1 option: the key serves as object name and as profile key. The texts are
  // plain UTF-8 literals, hence fromUtf8 below.
  const struct {
    const char* key;
    const char* text;
    int32_t value;
  } flags[] = {
      {"bNormTrackalization", "标准化音量", rip.bNormTrackalization},
      {"EjectWhenFinished", "完成后弹出光盘", rip.EjectWhenFinished},
      {"M3UPlayList", "创建 M3U 播放列表", rip.M3UPlayList},
      {"PLSPlayList", "创建 PLS 播放列表", rip.PLSPlayList},
      {"OverwriteExisting", "覆盖已存在的文件", rip.OverwriteExisting},
      {"ReplayGain", "计算回放增益", rip.ReplayGain},
      {"WriteCueSheet", "生成 CUE 文件", rip.WriteCueSheet},
      {"TestAndCopy", "测试并复制", rip.TestAndCopy},
  };
  for (const auto& f : flags) {
    auto* box = Named(new QCheckBox(QString::fromUtf8(f.text), page), f.key);
    // Nonzero counts as on: a 2 shows as ticked with the baseline "1", so Save() does not rewrite
    // it unless the box ends up unticked.
    box->setChecked(f.value != 0);
    form->addRow(box);
    BindFlag(box, kGeneral, f.key);
  }
  return page;
}

QWidget* CCdOptionsDialog::BuildCddbPage(const cddb::CddbSettings& cddb, const musicbrainz::LookupSettings& lookup) {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);

  // The index of each order is its stored value.
  auto* order = MakeList(page, "Order",
                         {QStringLiteral("先 MusicBrainz，再 CDDB"), QStringLiteral("仅 CDDB"),
                          QStringLiteral("仅 MusicBrainz")},
                         static_cast<int>(lookup.order));
  form->addRow(QStringLiteral("查询顺序:"), order);
  BindIndex(order, musicbrainz::kSection, "Order");
  auto* coverArt = Named(new QCheckBox(QStringLiteral("从 Cover Art Archive 下载封面"), page), "CoverArt");
  coverArt->setChecked(lookup.coverArt);
  form->addRow(coverArt);
  BindFlag(coverArt, musicbrainz::kSection, "CoverArt");

  email_ = Named(new QLineEdit(QString::fromStdString(cddb.emailAddress), page), "CDDDEmailAddress");
  email_->setPlaceholderText(QStringLiteral("name@example.org"));
  form->addRow(QStringLiteral("电子邮件地址:"), email_);
  emailHint_ = Named(new QLabel(QStringLiteral("CDDB 服务器只接受有效的电子邮件地址。"), page), "emailHint");
  form->addRow(QString(), emailHint_);
  connect(email_, &QLineEdit::textChanged, this, &CCdOptionsDialog::UpdateEmailHint);
  BindText(email_, kGeneral, "CDDDEmailAddress");

  // sites_ keeps the servers as read, while siteProtocols_ takes the edits under the same indexes.
  // Save() compares the two, so they must stay equal in length and order.
  sites_ = cddb.sites;
  for (const cddb::CddbSite& s : sites_) siteProtocols_.push_back(s.protocol);
  site_ = Named(new QComboBox(page), "ActiveSite");
  for (const cddb::CddbSite& s : sites_) site_->addItem(SiteText(s));
  // activeSite has to be a valid index into sites_: the at() used for the protocol list throws on
  // an index out of range, and so on an empty list.
  site_->setCurrentIndex(cddb.activeSite);
  form->addRow(QStringLiteral("服务器:"), site_);
  BindIndex(site_, cddb::kServersSection, "ActiveSite");
  // The index of each protocol is its stored value.
  protocol_ = MakeList(page, "Protocol", {QStringLiteral("CDDB 协议"), QStringLiteral("HTTP")},
                       siteProtocols_.at(static_cast<std::size_t>(cddb.activeSite)));
  form->addRow(QStringLiteral("协议:"), protocol_);
  // Connected only now because the handler uses protocol_, which did not exist when site_ was
  // filled.
  connect(site_, &QComboBox::currentIndexChanged, this, &CCdOptionsDialog::OnSiteChosen);
  // The one list stands for the protocols of all servers, so it has no binding. The choice is
  // noted under the current server, and survives switching to another server and back.
  connect(protocol_, &QComboBox::currentIndexChanged, this, [this](int protocol) {
    const int site = site_->currentIndex();
    if (site >= 0 && protocol >= 0) siteProtocols_[static_cast<std::size_t>(site)] = protocol;
    ApplyEnableRules();
  });

  auto* timeout = MakeSpin(page, "CDBBTimeOut", 1, 3600, cddb.timeoutSeconds);
  form->addRow(QStringLiteral("超时 (秒):"), timeout);
  BindNumber(timeout, kGeneral, "CDBBTimeOut");
  auto* autoConnect = Named(new QCheckBox(QStringLiteral("读取光盘时自动查询远程 CDDB 服务器"), page), "CDBBAutoConnect");
  autoConnect->setChecked(cddb.autoConnect);
  form->addRow(autoConnect);
  BindFlag(autoConnect, kGeneral, "CDBBAutoConnect");
  auto* useLocal = Named(new QCheckBox(QStringLiteral("使用本地 CDDB 数据库"), page), "CDDBUseLocal");
  useLocal->setChecked(cddb.useLocal);
  form->addRow(useLocal);
  BindFlag(useLocal, kGeneral, "CDDBUseLocal");

  proxyBox_ = new QGroupBox(QStringLiteral("代理服务器 (仅用于 HTTP)"), page);
  auto* proxyForm = new QFormLayout(proxyBox_);
  useProxy_ = Named(new QCheckBox(QStringLiteral("通过代理服务器连接"), proxyBox_), "CDBBUseProxy");
  useProxy_->setChecked(cddb.useProxy);
  proxyForm->addRow(useProxy_);
  BindFlag(useProxy_, kGeneral, "CDBBUseProxy");
  auto* address = Named(new QLineEdit(QString::fromStdString(cddb.proxyAddress), proxyBox_), "CDDDProxyAddress");
  auto* port = MakeSpin(proxyBox_, "CDBBProxyPort", 1, 65535, cddb.proxyPort);
  auto* addressLabel = new QLabel(QStringLiteral("地址:"), proxyBox_);
  auto* portLabel = new QLabel(QStringLiteral("端口:"), proxyBox_);
  proxyForm->addRow(addressLabel, address);
  proxyForm->addRow(portLabel, port);
  BindText(address, kGeneral, "CDDDProxyAddress");
  BindNumber(port, kGeneral, "CDBBProxyPort");
  useAuthentication_ =
      Named(new QCheckBox(QStringLiteral("代理服务器需要身份验证"), proxyBox_), "CDBBUseAuthentication");
  useAuthentication_->setChecked(cddb.useAuthentication);
  proxyForm->addRow(useAuthentication_);
  BindFlag(useAuthentication_, kGeneral, "CDBBUseAuthentication");
  auto* user = Named(new QLineEdit(QString::fromStdString(cddb.proxyUser), proxyBox_), "UserName");
  auto* userLabel = new QLabel(QStringLiteral("用户名:"), proxyBox_);
  proxyForm->addRow(userLabel, user);
  BindText(user, cddb::kProxySection, "UserName");
  // Not bound, because the stored password is not loaded and there is nothing to compare with.
  // Save() takes text typed here as a new password.
  password_ = Named(new QLineEdit(proxyBox_), "Password");
  password_->setEchoMode(QLineEdit::Password);
  if (hasStoredPassword_) password_->setPlaceholderText(QStringLiteral("已保存 (留空则不变)"));
  auto* passwordLabel = new QLabel(QStringLiteral("密码:"), proxyBox_);
  proxyForm->addRow(passwordLabel, password_);
  clearPassword_ = Named(new QCheckBox(QStringLiteral("删除已保存的密码"), proxyBox_), "ClearPassword");
  proxyForm->addRow(clearPassword_);
  form->addRow(proxyBox_);

  // The labels are listed so that they grey with their fields. useProxy_ must stay out of the
  // first list: unticking it would disable it, and it could not be ticked again.
  proxyControls_ = {addressLabel, address, portLabel, port, useAuthentication_};
  authenticationControls_ = {userLabel, user, passwordLabel, password_, clearPassword_};
  connect(useProxy_, &QCheckBox::toggled, this, &CCdOptionsDialog::ApplyEnableRules);
  connect(useAuthentication_, &QCheckBox::toggled, this, &CCdOptionsDialog::ApplyEnableRules);
  connect(clearPassword_, &QCheckBox::toggled, this, &CCdOptionsDialog::ApplyEnableRules);
  return page;
}

// Call this once the control holds its initial value, since the getter runs at once and its result
// becomes the baseline. The getters keep raw widget pointers; these last as long as the dialog,
// which owns the widgets through their parents.
void CCdOptionsDialog::Bind(const std::string& section, const std::string& key, std::function<std::string()> value) {
  // Has to run before the getter is moved into the binding below.
  std::string shown = value();
  bindings_.push_back({section, key, std::move(value), std::move(shown)});
}

void CCdOptionsDialog::BindText(QLineEdit* edit, const std::string& section, const std::string& key) {
  Bind(section, key, [edit] { return ProfileValue(edit->text()); });
}

void CCdOptionsDialog::BindFlag(QCheckBox* box, const std::string& section, const std::string& key) {
  Bind(section, key, [box] { return std::string(box->isChecked() ? "1" : "0"); });
}

void CCdOptionsDialog::BindNumber(QSpinBox* spin, const std::string& section, const std::string& key) {
  Bind(section, key, [spin] { return std::to_string(spin->value()); });
}

void CCdOptionsDialog::BindIndex(QComboBox* list, const std::string& section, const std::string& key) {
  Bind(section, key, [list] { return std::to_string(list->currentIndex()); });
}

void CCdOptionsDialog::OnSiteChosen(int index) {
  if (index < 0) return;
  // Showing another server's protocol is not an edit, so the handler for the user's choice is kept
  // from running. That handler also refreshes the enabled states, which is why ApplyEnableRules()
  // is called directly afterwards.
  const QSignalBlocker quiet(protocol_);
  protocol_->setCurrentIndex(siteProtocols_[static_cast<std::size_t>(index)]);
  ApplyEnableRules();
}

// Works out every state afresh from the current controls, so the signals may call it in whatever
// order they arrive.
void CCdOptionsDialog::ApplyEnableRules() {
  // Only the secure mode has a correction level.
  paranoiaMode_->setEnabled(!context_.driveName.empty() && rippingMode_->currentIndex() == 1);
  const int site = site_->currentIndex();
  // The built-in servers are fixed; a server of the user's own may change protocol.
  protocol_->setEnabled(site >= 0 && sites_[static_cast<std::size_t>(site)].editable);
  // A disabled group box keeps its children disabled whatever the lines below set for them. With
  // the CDDB protocol password_->isEnabled() is therefore false, and Save() leaves the password
  // alone.
  proxyBox_->setEnabled(protocol_->currentIndex() == cddb::kHttpProtocol);
  for (QWidget* w : proxyControls_) w->setEnabled(useProxy_->isChecked());
  // Both ticks count: unticking the proxy greys the user name and password although the
  // authentication box keeps its tick.
  const bool authentication = useProxy_->isChecked() && useAuthentication_->isChecked();
  for (QWidget* w : authenticationControls_) w->setEnabled(authentication);
  // Must follow the loop, which has just set both controls to the plain authentication state.
  // Ticking the deletion greys the password field, so Save() cannot get a new password and a
  // deletion together.
  clearPassword_->setEnabled(authentication && hasStoredPassword_);
  password_->setEnabled(authentication && !clearPassword_->isChecked());
}

void CCdOptionsDialog::UpdateExample() {
  const rip::ExpandedName name =
      rip::ExpandNameTemplate(template_->text().toStdString(), exampleValues_, replacementCodes_);
  // "/music" and "/music/" give the same example, and an empty folder gets no slash, which would
  // turn a relative name into one at the root. Nothing is put between name.folder and the file
  // name, so name.folder has to bring its own separator.
  std::string folder = context_.outputFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string& ext = context_.extension;
  example_->setText(QString::fromStdString(folder + name.folder + rip::FitFileName(name.name, ext) + "." + ext));
}

void CCdOptionsDialog::UpdateEmailHint() { emailHint_->setVisible(!ValidEmail(email_->text().trimmed())); }

QString CCdOptionsDialog::NameExample() const { return example_->text(); }

// Collects the changes first and touches the disk only if there are some. A failure is returned to
// accept(), with the baselines left as they were, so pressing OK again retries the same changes.
Result CCdOptionsDialog::Save() {
  std::vector<const Binding*> changed;
  for (const Binding& b : bindings_)
    if (b.value() != b.shown) changed.push_back(&b);
  // Compared by final state: a server switched to HTTP and back again is not listed.
  std::vector<std::size_t> changedSites;
  for (std::size_t i = 0; i < sites_.size(); ++i)
    if (siteProtocols_[i] != sites_[i].protocol) changedSites.push_back(i);
  // A greyed field yields no password, even if something was typed before it was disabled.
  const std::string newPassword = password_->isEnabled() ? password_->text().toStdString() : std::string();
  const bool clearPassword = clearPassword_->isEnabled() && clearPassword_->isChecked();
  // Nothing changed: the file is not touched (nor copied).
  if (changed.empty() && changedSites.empty() && newPassword.empty() && !clearPassword) return Result::Ok();

  auto target = context_.paths.BrondelIniForWriting();
  if (!target) return target.status();
  // Loaded again instead of reusing what the constructor read: keys written by others while the
  // dialog was open keep their new values, apart from those set below.
  PrivateProfile ini = PrivateProfile::Load(*target);
  for (const Binding* b : changed) ini.Set(b->section, b->key, b->value());
  for (std::size_t i : changedSites) {
    // A server that changes protocol gets the other protocol's usual path and
    // port unless it has its own.
    const cddb::CddbSite& site = sites_[i];
    const int protocol = siteProtocols_[i];
    // The position in sites_ is the number in the key: the server at index 2 gets "Protocol2",
    // "Path2" and "Port2".
    const std::string n = std::to_string(i);
    ini.SetInt(cddb::kServersSection, "Protocol" + n, protocol);
    const bool http = protocol == cddb::kHttpProtocol;
    // An empty path or "-" counts as none. A change to the CDDB protocol leaves the path key as it
    // is.
    if (http && (site.path.empty() || site.path == "-")) ini.Set(cddb::kServersSection, "Path" + n, cddb::kDefaultHttpPath);
    // Compares with the usual port of the protocol being left: on a change to HTTP, the default
    // CDDB port becomes the default HTTP port, while a port of the user's own matches neither and
    // stays.
    if (site.port == (http ? cddb::kDefaultCddbPort : cddb::kDefaultHttpPort))
      ini.SetInt(cddb::kServersSection, "Port" + n, http ? cddb::kDefaultHttpPort : cddb::kDefaultCddbPort);
  }
  // Comes before ini.Save(), so a failure here drops the edits made to the loaded profile above.
  // For a deletion, newPassword is passed on empty.
  if (!newPassword.empty() || clearPassword)
    if (Result stored = cddb::SetProxyPassword(ini, context_.paths, newPassword); !stored) return stored;
  if (!ini.Save()) return Result::Error("cannot write " + target->string());
  // Has to follow the successful write, because the callback receives only the path and reads the
  // values from there.
  context_.reloadCdLayer(*target);
  return Result::Ok();
}

void CCdOptionsDialog::accept() {
  // A template of spaces counts as empty too, since its binding would trim it to nothing before
  // writing.
  if (template_->text().trimmed().isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("CD 选项"), QStringLiteral("文件名模板不能为空。"));
    return;
  }
  // Returning without QDialog::accept() keeps the dialog open with the user's entries in place.
  if (const Result saved = Save(); !saved) {
    QMessageBox::warning(this, QStringLiteral("CD 选项"),
                         QStringLiteral("无法保存 CD 选项:\n%1").arg(QString::fromStdString(saved.text())));
    return;
  }
  QDialog::accept();
}

}  // namespace quaverly::ui
