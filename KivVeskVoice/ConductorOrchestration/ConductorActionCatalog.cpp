#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"

namespace kiv::ConductorActionCatalog {
namespace {

using K = ConductorActionKind;
using R = ConductorActionRisk;
using Audio = ConductorSystemAudioCommand;

K web(std::string_view address) { return K::OpenHTTPSURL{std::string(address)}; }

std::optional<ConductorActionDefinition> calendarEventAction() {
  auto made = ConductorActionDefinition::make(
      "system.calendar.create", "Create Calendar Event", "Default Calendar",
      {"add calendar event", "create calendar event", "予定を追加", "カレンダーに予定を追加", "添加日历事件",
       "일정 추가", "kalendertermin hinzufügen", "ajouter un événement au calendrier", "añadir evento al calendario"},
      R::medium, K::CreateCalendarEvent{});
  if (!made) return std::nullopt;
  return std::move(*made);
}

// Aliases are kept exactly as written; spoken text is matched against them through the intent
// normaliser, so case, accents and punctuation of the transcript do not matter. A row the
// validating initializer refuses is left out.
std::vector<ConductorActionDefinition> buildBuiltInActions() {
  std::vector<ConductorActionDefinition> actions;
  auto add = [&](std::string_view id, std::string_view title, std::string_view target, R risk, K kind,
                 std::vector<std::string> aliases) {
    auto made =
        ConductorActionDefinition::make(std::string(id), title, target, std::move(aliases), risk, std::move(kind));
    if (made) actions.push_back(std::move(*made));
  };
  add("app.finder", "Finder", "Finder", R::low, K::OpenApplication{"com.apple.finder"},
      {"open finder", "launch finder", "open finder please", "Finderを開いて", "Finderを起動して", "打开访达",
       "启动访达", "Finder 열어", "Finder 실행", "öffne Finder", "starte Finder", "ouvre Finder", "lance Finder",
       "abre Finder", "inicia Finder", "ファインダーを開いて", "ファインダーを起動して",
       // The names a Linux user says for the file manager.
       "open files", "launch files", "open the files app", "open file manager", "open the file manager",
       "launch the file manager", "ファイルマネージャーを開いて", "ファイルマネージャーを起動して", "打开文件管理器", "파일 관리자 열어",
       "öffne Dateien", "öffne den Dateimanager", "ouvre Fichiers", "ouvre le gestionnaire de fichiers", "abre Archivos",
       "abre el gestor de archivos"});
  add("app.calendar", "Calendar", "Calendar", R::low, K::OpenApplication{"com.apple.iCal"},
      {"open calendar", "launch calendar", "open calendar please", "カレンダーを開いて", "カレンダーを起動して",
       "打开日历", "启动日历", "캘린더 열어", "캘린더 실행", "öffne kalender", "starte kalender", "ouvre calendrier",
       "lance calendrier", "abre calendario", "inicia calendario"});
  add("app.mail", "Mail", "Mail", R::low, K::OpenApplication{"com.apple.mail"},
      {"open mail", "launch mail", "open mail please", "メールを開いて", "メールを起動して", "打开邮件", "启动邮件",
       "메일 열어", "메일 실행", "öffne mail", "starte mail", "ouvre mail", "lance mail", "abre mail", "inicia mail",
       "open email", "open the email", "launch email", "open e-mail", "Eメールを開いて", "打开电子邮件", "이메일 열어",
       "öffne E-Mail", "ouvre les e-mails", "abre el correo"});
  add("app.messages", "Messages", "Messages", R::low, K::OpenApplication{"com.apple.MobileSMS"},
      {"open messages", "launch messages", "open messages please", "メッセージを開いて", "メッセージを起動して",
       "打开信息", "启动信息", "메시지 열어", "메시지 실행", "öffne nachrichten", "starte nachrichten",
       "ouvre messages", "lance messages", "abre mensajes", "inicia mensajes"});
  add("app.safari", "Safari", "Safari", R::low, K::OpenApplication{"com.apple.Safari"},
      {"open safari", "launch safari", "open safari please", "Safariを開いて", "Safariを起動して", "打开Safari",
       "启动Safari", "Safari 열어", "Safari 실행", "öffne Safari", "starte Safari", "ouvre Safari", "lance Safari",
       "abre Safari", "inicia Safari",
       // The names a Linux user says for the web browser.
       "open browser", "open the browser", "open web browser", "open the web browser", "launch browser",
       "launch the browser", "ブラウザを開いて", "ブラウザを起動して", "打开浏览器", "启动浏览器", "브라우저 열어", "öffne Browser",
       "öffne den Browser", "ouvre le navigateur", "lance le navigateur", "abre el navegador", "inicia el navegador"});
  add("app.music", "Music", "Music", R::low, K::OpenApplication{"com.apple.Music"},
      {"open music", "launch music", "open music please", "ミュージックを開いて", "ミュージックを起動して", "打开音乐",
       "启动音乐", "음악 열어", "음악 실행", "öffne musik", "starte musik", "ouvre musique", "lance musique",
       "abre música", "inicia música"});
  add("app.settings", "System Settings", "System Settings", R::low, K::OpenApplication{"com.apple.systempreferences"},
      {"open system settings", "launch system settings", "システム設定を開いて", "システム設定を起動して",
       "打开系统设置", "启动系统设置", "시스템 설정 열어", "öffne systemeinstellungen", "ouvre réglages système",
       "abre ajustes del sistema",
       // The name a Linux desktop gives its settings.
       "open settings", "open the settings", "launch settings", "設定を開いて", "設定を起動して", "打开设置", "설정 열어",
       "öffne Einstellungen", "ouvre les paramètres", "abre la configuración"});
  add("app.telegram", "Telegram", "Telegram", R::low, K::OpenApplication{"ru.keepcoder.Telegram"},
      {"open telegram",     "launch telegram",    "open telegram please", "テレグラムを開いて", "テレグラムを起動して",
       "打开Telegram",      "启动Telegram",       "Telegram 열어",        "Telegram 실행",      "öffne Telegram",
       "starte Telegram",   "ouvre Telegram",     "lance Telegram",       "abre Telegram",      "inicia Telegram",
       "Telegramを開いて",  "Telegramを起動して", "Telegram開いて",       "Telegram 開いて",    "テレグラム開いて",
       "テレグラム起動して"});
  add("web.gmail", "Gmail", "Gmail", R::medium, web(webAddresses::gmail),
      {"open gmail", "launch gmail", "open gmail please", "Gmailを開いて", "Gmailを起動して", "打开Gmail", "启动Gmail",
       "Gmail 열어", "Gmail 실행", "öffne Gmail", "starte Gmail", "ouvre Gmail", "lance Gmail", "abre Gmail",
       "inicia Gmail"});
  add("web.google-calendar", "Google Calendar", "Google Calendar", R::medium, web(webAddresses::googleCalendar),
      {"open google calendar", "launch google calendar", "open google calendar please", "Googleカレンダーを開いて",
       "Googleカレンダーを起動して", "打开Google日历", "启动Google日历", "Google 캘린더 열어", "Google 캘린더 실행",
       "öffne Google Kalender", "starte Google Kalender", "ouvre Google Agenda", "lance Google Agenda",
       "abre Google Calendar", "inicia Google Calendar"});
  add("web.notion", "Notion", "Notion", R::medium, web(webAddresses::notion),
      {"open notion", "launch notion", "open notion please", "Notionを開いて", "Notionを起動して", "打开Notion",
       "启动Notion", "Notion 열어", "Notion 실행", "öffne Notion", "starte Notion", "ouvre Notion", "lance Notion",
       "abre Notion", "inicia Notion"});
  add("web.slack", "Slack", "Slack", R::medium, web(webAddresses::slack),
      {"open slack", "launch slack", "open slack please", "Slackを開いて", "Slackを起動して", "打开Slack", "启动Slack",
       "Slack 열어", "Slack 실행", "öffne Slack", "starte Slack", "ouvre Slack", "lance Slack", "abre Slack",
       "inicia Slack"});
  add("web.github", "GitHub", "GitHub", R::medium, web(webAddresses::github),
      {"open github", "launch github", "open github please", "GitHubを開いて", "GitHubを起動して", "打开GitHub",
       "启动GitHub", "GitHub 열어", "GitHub 실행", "öffne GitHub", "starte GitHub", "ouvre GitHub", "lance GitHub",
       "abre GitHub", "inicia GitHub"});
  add("web.youtube", "YouTube", "YouTube", R::medium, web(webAddresses::youtube),
      {"open youtube", "launch youtube", "open youtube please", "YouTubeを開いて", "YouTubeを起動して", "打开YouTube",
       "启动YouTube", "YouTube 열어", "YouTube 실행", "öffne YouTube", "starte YouTube", "ouvre YouTube",
       "lance YouTube", "abre YouTube", "inicia YouTube", "YouTube を開いて", "YouTube を起動して",
       "ユーチューブを開いて", "ユーチューブを起動して"});
  add("system.audio.volume-up", "Volume Up 10%", "System Output", R::low, K::SystemAudio{Audio::volumeUp10},
      {"turn volume up", "increase volume", "volume up", "音量を上げて", "ボリューム上げて", "音量を大きくして",
       "调高音量", "增大音量", "볼륨 올려", "음량을 높여", "lautstärke erhöhen", "monte le volume", "sube el volumen"});
  add("system.audio.volume-down", "Volume Down 10%", "System Output", R::low, K::SystemAudio{Audio::volumeDown10},
      {"turn volume down", "decrease volume", "volume down", "音量を下げて", "ボリューム下げて", "音量を小さくして",
       "调低音量", "减小音量", "볼륨 내려", "음량을 낮춰", "lautstärke verringern", "baisse le volume",
       "baja el volumen"});
  add("system.audio.mute", "Mute Output", "System Output", R::low, K::SystemAudio{Audio::mute},
      {"mute", "mute audio", "mute the sound", "ミュートにして", "音を消して", "消音して", "静音", "关闭声音", "음소거",
       "소리를 꺼줘", "ton stummschalten", "coupe le son", "silencia el audio"});
  add("system.audio.unmute", "Unmute Output", "System Output", R::low, K::SystemAudio{Audio::unmute},
      {"unmute", "unmute audio", "turn sound back on", "ミュートを解除して", "音を戻して", "消音を解除して", "取消静音",
       "打开声音", "음소거 해제", "소리를 켜줘", "stummschaltung aufheben", "rétablis le son", "reactiva el audio"});
  add("system.audio.toggle-mute", "Toggle Mute", "System Output", R::low, K::SystemAudio{Audio::toggleMute},
      {"toggle mute", "toggle audio mute", "ミュートを切り替えて", "消音を切り替えて", "切换静音", "음소거 전환",
       "stummschaltung umschalten", "bascule le mode silencieux", "alterna el silencio"});
  add("local.files.search", "Find Files", "Finder · Local Spotlight", R::low, K::SearchLocalFiles{},
      {"ファイルを探して", "ファイルを検索して", "find a file", "search local files"});
  add("knowledge.weather", "Weather", "Apple Weather · online on request", R::low, K::QueryWeather{},
      {"天気を教えて", "今日の天気を教えて", "what is the weather", "tell me the weather"});
  add("knowledge.song", "Identify Song", "ShazamKit · microphone on request", R::low, K::IdentifySong{},
      {"この曲は何", "この曲の名前は何", "曲名を教えて", "what song is this", "identify this song"});
  add("knowledge.web", "Search & Answer", "Wikidata · GDELT · online on request", R::low, K::SearchWeb{},
      {"インターネットで検索して", "ウェブで検索して", "search the web", "look this up online"});
  if (auto calendar = calendarEventAction()) actions.push_back(std::move(*calendar));
  return actions;
}

}  // namespace

const std::vector<ConductorActionDefinition>& builtInActions() {
  static const std::vector<ConductorActionDefinition> actions = buildBuiltInActions();
  return actions;
}

}  // namespace kiv::ConductorActionCatalog
