/*
 * Words file failures as Russian messages, with the cause, what was kept and a remedy, and decides
 * when they are shown. Outside any WorkInHand a report is shown at once; inside one it is stored
 * in the thread's innermost work. An ending work passes its reports to the enclosing one, and the
 * outermost shows them, grouped by disc and reason. A ToldFailures shared by several works keeps
 * repeats from being shown again and gathers stop causes until TellGathered. Works form a chain
 * through a thread-local pointer, so they must end in reverse order of creation, on the thread
 * that made them.
 */
#include "platform/FailureMessages.h"

#include "platform/Folders.h"
#include "platform/steps/StepRecord.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace platform {

namespace {

// The program's own files in the DataFolder that it writes for itself, by
// what they hold.
struct OwnFile {
    const char* name;
    // Stands as the object of "прочитать" or "записать" in a headline, so a new entry has to read
    // correctly after these verbs.
    const char* contents;
};

constexpr OwnFile kOwnFiles[] = {
    {"phw.bin", "размер последнего открытого снимка"},
    {"orvela.prp", "настройки программы"},
    {"cat.prp", "папки каталогов"},
    {"dlg1.prp", "последний запрос к каталогу"},
    {"strsfi.txt", "запрос звёзд поля для программы загрузки rubifex"},
    {"vyb3.bin", "список звёзд каталога для отождествления"},
    {"desd.prp", "последние обозначения объектов"},
    {"SCoor.prp", "последние координаты поиска"},
    {"dlgss.prp", "настройки поиска движущихся объектов"},
    {"dlgrhoth.bin", "расстояния и позиционные углы компонентов двойной звезды"},
    {"mmagi.bin", "настройки проверки малых планет"},
    {"CFotom.ini", "выбор тёмного и плоского кадров для фотометрии"},
    {"sozv.bin", "параметры камеры карты неба"},
    {"dlgsozv.bin", "настройки показа карты неба"},
    {"zap.gtn", "запрос поиска малых планет в поле снимка"},
    {"otv.gtn", "ответ поиска малых планет в поле снимка"},
};

// The bare name of a file directly in folder, otherwise empty: with "/d/", "/d/cat.prp" gives
// "cat.prp" and "/d/a/cat.prp" gives nothing. The folder has to end in '/', or the rest would
// begin with a slash and be rejected.
std::string NameIn(const std::string& folder, const std::string& path)
{
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return std::string();
    const std::string name = path.substr(folder.size());
    return name.find('/') == std::string::npos ? name : std::string();
}

// The folder a failure concerns: the path itself when it names a folder.
std::string FolderOf(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    const std::size_t slash = path.rfind('/');
    // Every result ends in '/'. FailureRemedy relies on this when it compares path with its folder
    // to tell whether path names a folder.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The disc a path lies on, by the nearest folder that is there.
std::string DiscOf(const std::string& path)
{
    // Climbs while stat fails: for "/data/new/a.fit" with no "/data/new/", the answer is the
    // device of "/data/". A relative path ends at the current folder. Empty when even the last
    // step cannot be examined.
    std::string at = FolderOf(path);
    for (;;) {
        struct stat st {};
        if (::stat(at.empty() ? "." : at.c_str(), &st) == 0)
            return std::to_string(st.st_dev);
        if (at.size() <= 1)
            return std::string();
        // Starting two from the end skips the trailing slash and finds the one before the last
        // folder name.
        const std::size_t slash = at.rfind('/', at.size() - 2);
        at = slash == std::string::npos ? std::string() : at.substr(0, slash + 1);
    }
}

// One failure and the disc it met, as a batch tells it once.
std::string FailureKey(const FileError& error)
{
    // The file name is left out on purpose: two files that fail for the same reason on one disc
    // count as one failure.
    return DiscOf(error.Path()) + "\n" + error.Reason();
}

// What could not be read, as WrittenObject says what could not be written.
std::string ReadObject(const std::string& path)
{
    const std::string contents = OwnFileContents(path);
    if (contents.empty())
        return path;
    return contents + (!path.empty() && path.back() == '/' ? " из папки " : " из файла ") + path;
}

// The failure's own words before its cause: what could not be written (or
// read).
std::string Headline(const FileError& error, const std::string& notDone)
{
    // A file of the user's with no words about the work is named by its path alone. Otherwise the
    // text reads "<notDone>: не удаётся записать ...", or starts with "Не удаётся" when notDone is
    // empty.
    if (notDone.empty() && OwnFileContents(error.Path()).empty())
        return error.Path();
    const bool read = error.Doing() == FileError::Act::Read;
    const std::string act = read ? "прочитать " : "записать ";
    return (notDone.empty() ? "Не удаётся " + act : notDone + ": не удаётся " + act) +
           (read ? ReadObject(error.Path()) : WrittenObject(error.Path()));
}

// The file that stands where a folder of path's should be: the first part
// of the path, from the root down, that is there and is no folder; empty
// when none is (any longer).
std::string FileInTheWay(const std::string& path)
{
    std::string folder = FolderOf(path);
    // The trailing slash must go, since stat on "name/" fails when name is a plain file, the very
    // case sought here.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // For "/a/b/c.txt" this examines "/a", then "/a/b". Starting at 1 passes over the root's
    // slash. At the last part slash is npos, and substr then takes the whole folder.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        struct stat st {};
        // Nothing below a part that cannot be examined can be examined either, so the search ends.
        if (::stat(part.c_str(), &st) != 0)
            return std::string();
        if (!S_ISDIR(st.st_mode))
            return part;
        if (slash == std::string::npos)
            return std::string();
    }
}

// The remedies that differ when the failing call read: what to allow or
// check for reading. Empty for a cause whose remedy is the same either way.
std::string ReadRemedy(const FileError& error, const std::string& folder, bool isFolder)
{
    const std::string& path = error.Path();
    switch (error.Error()) {
    case EACCES:
        return isFolder ? "Разрешите себе чтение папки " + folder + " (права доступа)."
                        : "Разрешите себе чтение файла " + path + " и доступ к папке " + folder + " (права доступа).";
    case ENOENT: return isFolder ? "Проверьте, что папка " + folder + " есть." : "Проверьте, что файл " + path + " есть.";
    case ENAMETOOLONG: return "Укажите вместо " + path + " файл с более коротким именем и путём.";
    default: return std::string();
    }
}

std::string KeptSentence(const FileError& error)
{
    switch (error.SaveFailure()) {
    case FileError::Save::EarlierKept: return "Прежний файл остался без изменений.";
    case FileError::Save::NothingBefore: return "Файл не создан.";
    case FileError::Save::None: break;
    }
    return std::string();
}

// An empty sentence adds no line break, which lets Compose chain its optional parts without
// testing them.
std::string Line(const std::string& sentence)
{
    return sentence.empty() ? std::string() : "\r\n" + sentence;
}

// The whole message: the failure, what was kept, the other failures of the
// same cause (also, lines of their own), the remedy and what became of the
// work around it (end). Only a file of the user's told alone keeps the
// standard "<path>: <cause>".
std::string Compose(const FileError& error, const std::string& notDone, const std::string& also = {},
                    const std::string& end = {}, const std::string& left = {})
{
    // The short form carries neither the kept sentence nor the remedy; any one of the other
    // arguments being non-empty leads to the long form.
    if (notDone.empty() && also.empty() && end.empty() && left.empty() && OwnFileContents(error.Path()).empty())
        return error.Path() + ": " + error.Cause();
    std::string text = Headline(error, notDone) + ": " + error.Reason() + "." + Line(KeptSentence(error));
    if (!also.empty())
        text += "\r\nПо той же причине:" + also;
    return text + Line(left) + Line(FailureRemedy(error)) + Line(end);
}

// The innermost work of this thread, null when there is none. Each thread collects its own
// reports.
thread_local WorkInHand* t_work = nullptr;

} // namespace

// An empty result means the file is the user's, and the callers choose their wording by that.
// Anything under the step folder counts, at any depth; in the DataFolder the name must match an
// entry exactly. A path outside gives an empty name, which no entry has.
std::string OwnFileContents(const std::string& path)
{
    const std::string steps = StepFolder();
    if (!steps.empty() && path.compare(0, steps.size(), steps) == 0)
        return "журнал хода обработки (по нему программа после сбоя убирает недописанное)";
    const std::string name = NameIn(DataFolder(), path);
    for (const OwnFile& file : kOwnFiles) {
        if (name == file.name)
            return file.contents;
    }
    return std::string();
}

std::string WrittenObject(const std::string& path)
{
    const std::string contents = OwnFileContents(path);
    if (contents.empty())
        return path;
    // A trailing '/' decides between folder and file, as in ReadObject. The settings file reads
    // "настройки программы в файл <path>".
    return contents + (!path.empty() && path.back() == '/' ? " в папку " : " в файл ") + path;
}

std::string FailureRemedy(const FileError& error)
{
    const std::string& path = error.Path();
    const std::string folder = FolderOf(path);
    const bool isFolder = path == folder;
    if (error.Doing() == FileError::Act::Read) {
        // A read failure takes its own remedy where there is one; an empty answer falls through to
        // the shared list below.
        if (std::string remedy = ReadRemedy(error, folder, isFolder); !remedy.empty())
            return remedy;
    }
    switch (error.Error()) {
    // No error number, so there is nothing to advise and Compose leaves the line out.
    case 0: return std::string();
    case ENOSPC: return "Освободите место на диске, где лежит папка " + folder + ".";
    case EDQUOT: return "Освободите место в пределах своей квоты на диске, где лежит папка " + folder + ".";
    case EACCES:
        return isFolder ? "Разрешите себе запись в папку " + folder + " (права доступа)."
                        : "Разрешите себе запись в файл " + path + " и в папку " + folder + " (права доступа).";
    case EPERM:
        return "Проверьте владельца и защиту от изменений (атрибуты) " + std::string(isFolder ? "папки " : "файла ") +
               path + (isFolder ? "." : " и папки " + folder + ".");
    case EROFS:
        return "Диск с папкой " + folder + " подключён только для чтения: подключите его для записи.";
    case EFBIG:
    case EOVERFLOW:
        return "Файл больше, чем позволяет его диск или ограничение размера файлов: освободите или перенесите "
               "папку " + folder + ".";
    case ENOENT: return "Проверьте, что папка " + folder + " есть.";
    case ENOTDIR:
        // The path is examined now, after the failure, so the file in the way may be gone already;
        // the general wording covers that.
        if (const std::string way = FileInTheWay(path); !way.empty())
            return "Вместо папки " + way + " стоит файл: переименуйте или перенесите его.";
        return "На пути " + folder + " вместо папки стоит файл: переименуйте или перенесите его.";
    case EIO: return "Проверьте диск, где лежит папка " + folder + ".";
    case EISDIR: return "На месте файла " + path + " стоит папка: переименуйте или перенесите её.";
    case ENXIO: return "Уберите то, что стоит на месте файла " + path + ", или выберите другую папку.";
    case EEXIST: return "Переименуйте или перенесите то, что стоит на месте " + path + ".";
    case EMFILE: return "Закройте лишние снимки и окна программы и повторите.";
    case ENFILE: return "Закройте другие программы и повторите.";
    case ENAMETOOLONG:
    case EILSEQ: return "Выберите папку с более коротким путём из обычных букв и цифр вместо " + folder + ".";
    case EBUSY: return "Закройте программу, которая занимает " + path + ", и повторите.";
    case EXDEV: return "Выберите папку на том же диске, что и " + folder + ".";
    case ENOTEMPTY: return "Перенесите файлы из папки " + path + " в другое место.";
    case ESTALE: return "Подключите заново сетевой диск с папкой " + folder + " и повторите.";
    case ENOLCK:
        return "Диск с папкой " + folder + " не даёт блокировать файлы: проверьте его подключение (службу "
               "блокировок сетевого диска) или выберите папку на другом диске.";
    case ELOOP: return "Исправьте символические ссылки на пути " + path + ".";
    // On Linux EWOULDBLOCK equals EAGAIN, and ENOTSUP equals EOPNOTSUPP further down; adding
    // either as a case of its own would not compile.
    case EAGAIN:
    case EINTR:
    case EDEADLK:
    case ECANCELED: return "Повторите немного позже.";
    case ENOMEM: return "Закройте другие программы или лишние снимки и повторите.";
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE: return "Проверьте, что диск с папкой " + folder + " подключён, и повторите.";
    case ETXTBSY: return "Закройте программу, запущенную из файла " + path + ", и повторите.";
    case EMLINK: return "Перенесите часть вложенных папок или файлов из папки " + folder + " в другое место.";
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return "Диск с папкой " + folder + " этого не умеет: выберите папку на другом диске.";
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EREMOTEIO: return "Проверьте сеть и подключение диска с папкой " + folder + ", затем повторите.";
    case EUCLEAN:
    case EBADMSG: return "Проверьте файловую систему диска с папкой " + folder + " и исправьте её.";
    case ENOKEY: return "Откройте (разблокируйте) зашифрованную папку " + folder + " и повторите.";
    default: return "Повторите; если ошибка не уходит, проверьте диск, где лежит папка " + folder + ".";
    }
}

std::string WriteFailureText(const FileError& error, const std::string& notDone)
{
    return Compose(error, notDone);
}

// The text opens with notDone, so it must not be empty here, unlike in WriteFailureText.
std::string ProgramNotStartedText(const std::string& program, const std::string& notDone)
{
    return notDone + ": не удаётся запустить программу " + program + ".\r\nПроверьте, что она есть в папке " +
           FolderOf(program) + " и её можно выполнять (права на выполнение).";
}

bool ToldFailures::First(const FileError& error)
{
    // insert reports whether the key was new. Keys stay for the life of the object, so a failure
    // counts as first once per batch.
    return m_told.insert(FailureKey(error)).second;
}

// Keeps one entry per cause text, in order of first appearance and with the icon that came first.
// Repeated undone works are dropped; an empty undone still records the cause.
void ToldFailures::Gather(const std::string& cause, const std::string& undone, MessageIcon icon)
{
    auto same = std::find_if(m_gathered.begin(), m_gathered.end(),
                             [&cause](const Gathered& g) { return g.cause == cause; });
    if (same == m_gathered.end())
        same = m_gathered.insert(m_gathered.end(), Gathered{cause, icon, {}});
    if (!undone.empty() && std::find(same->undone.begin(), same->undone.end(), undone) == same->undone.end())
        same->undone.push_back(undone);
}

void ToldFailures::TellGathered()
{
    // The list is taken out before any box opens, so a cause gathered meanwhile would start a new
    // list instead of changing the one being walked.
    std::vector<Gathered> gathered = std::move(m_gathered);
    m_gathered.clear();
    for (const Gathered& g : gathered) {
        std::string text = g.cause;
        if (!g.undone.empty())
            text += "\r\nПо этой причине:";
        for (const std::string& undone : g.undone)
            text += "\r\n  " + undone + ".";
        ShowMessage(text, MessageButtons::Ok, g.icon);
    }
}

// m_outer takes the enclosing work before the body replaces t_work; the destructor puts it back.
WorkInHand::WorkInHand(std::string notDone, ToldFailures* batch)
    : m_notDone(std::move(notDone)), m_batch(batch), m_outer(t_work)
{
    t_work = this;
}

WorkInHand::~WorkInHand()
{
    try {
        // Picks up what no earlier Tell has handled. After a Tell the lists are empty, so nothing
        // is shown twice. With failed false no failure is treated as the one that ended the work.
        Tell(false);
    } catch (...) {
        // A box that cannot be shown while the stack unwinds is lost, not the
        // error that unwinds it.
    }
    t_work = m_outer;
}

// Three lists are settled here: stop causes, records left in files and held failures. A nested
// work moves them all outward and shows nothing; the outermost shows stop causes first, then the
// failures with their records. The text in end appears only when failed is true and one of the
// failures is the work's own.
void WorkInHand::Tell(bool failed, const std::string& end)
{
    if (m_outer) {
        for (Stopped& stopped : m_stopped)
            m_outer->m_stopped.push_back(std::move(stopped));
        for (Left& left : m_left)
            m_outer->m_left.push_back(std::move(left));
        m_left.clear();
    } else {
        TellStoppedCauses();
    }
    m_stopped.clear();
    if (m_held.empty()) {
        // In a nested work m_left is empty by now, so these boxes come from the outermost work
        // alone.
        std::vector<Left> left = std::move(m_left);
        m_left.clear();
        for (const Left& records : left)
            ShowMessage(records.text, MessageButtons::Ok, MessageIcon::Exclamation);
        return;
    }
    if (!m_outer) {
        TellOutermost(failed, end);
        return;
    }
    for (Held& held : m_held) {
        // An empty notDone marks a failure as the work's own. When this work failed, the failure
        // takes this work's words before moving outward, so the outer work does not mistake it for
        // the one that ended the outer work itself.
        if (failed && held.notDone.empty())
            held.notDone = m_notDone;
        m_outer->m_held.push_back(std::move(held));
    }
    m_held.clear();
}

void WorkInHand::TellOutermost(bool failed, const std::string& end)
{
    std::vector<Held> held = std::move(m_held);
    m_held.clear();
    // The failure that ended the work: the latest of its own.
    std::size_t lead = held.size();
    if (failed) {
        // The index is tested before it is lowered, so the unsigned count runs down to 0 without
        // wrapping, and an empty list skips the body.
        for (std::size_t i = held.size(); i-- > 0;) {
            // A failure with words of its own tells of some other undone work. If none is without
            // them, lead stays at held.size(), meaning no leading failure.
            if (held[i].notDone.empty()) {
                lead = i;
                break;
            }
        }
    }
    std::vector<bool> told(held.size(), false);
    std::vector<Left> left = std::move(m_left);
    m_left.clear();
    std::vector<bool> leftTold(left.size(), false);
    // Shows one box for the failure at first and lists beneath it the untold ones with the same
    // disc and reason, marking all of them told. The box takes the icon of the first.
    auto tellGroup = [&](std::size_t first, const std::string& notDone, const std::string& last) {
        const std::string key = FailureKey(held[first].error);
        std::string also;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (i == first || told[i] || FailureKey(held[i].error) != key)
                continue;
            told[i] = true;
            const std::string kept = KeptSentence(held[i].error);
            also += "\r\n  " + Headline(held[i].error, held[i].notDone) + "." + (kept.empty() ? "" : " " + kept);
        }
        told[first] = true;
        // The records its cause left in files: of the same message.
        std::string records;
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Records are matched by reason alone, not by disc, so the first group shown with that
            // reason takes them.
            if (!leftTold[i] && left[i].cause == held[first].error.Reason()) {
                leftTold[i] = true;
                records += (records.empty() ? "" : "\r\n") + left[i].text;
            }
        }
        ShowMessage(Compose(held[first].error, notDone, also, last, records), MessageButtons::Ok, held[first].icon);
    };
    if (lead < held.size()) {
        // Called for its effect: the leading failure is shown even if the batch already knows it,
        // but it is entered so that later repeats stay quiet.
        if (m_batch)
            m_batch->First(held[lead].error);
        tellGroup(lead, m_notDone, end);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (told[i])
            continue;
        // Failures the batch has told before are dropped silently. Those of a group shown just now
        // are already marked told and do not reach this test.
        if (m_batch && !m_batch->First(held[i].error)) {
            told[i] = true;
            continue;
        }
        tellGroup(i, held[i].notDone, std::string());
    }
    // Records that no box above took, including those whose failure the batch kept quiet, still
    // get a box each.
    for (std::size_t i = 0; i < left.size(); ++i)
        if (!leftTold[i])
            ShowMessage(left[i].text, MessageButtons::Ok, MessageIcon::Exclamation);
}

// With a batch the causes wait for TellGathered, together with the works they left undone. Without
// one each different cause text is shown once, with its first icon and without the undone work.
void WorkInHand::TellStoppedCauses()
{
    std::vector<Stopped> stopped = std::move(m_stopped);
    m_stopped.clear();
    std::set<std::string> shown;
    for (const Stopped& s : stopped) {
        if (m_batch)
            m_batch->Gather(s.cause, s.undone, s.icon);
        else if (shown.insert(s.cause).second)
            ShowMessage(s.cause, MessageButtons::Ok, s.icon);
    }
}

void TellStopped(const std::string& cause, MessageIcon icon)
{
    if (t_work) {
        // The words of the current work are stored now, because the entry may travel to an outer
        // work with other words.
        t_work->m_stopped.push_back({cause, t_work->m_notDone, icon});
        return;
    }
    ShowMessage(cause, MessageButtons::Ok, icon);
}

// For the text to join a failure's box, cause has to equal that error's Reason() exactly;
// otherwise it gets a box of its own.
void TellRecordsLeft(const std::string& text, const std::string& cause)
{
    if (t_work) {
        t_work->m_left.push_back({text, cause});
        return;
    }
    ShowMessage(text, MessageButtons::Ok, MessageIcon::Exclamation);
}

// Takes read failures too, as Headline picks the verb from the error. Inside a work, leave notDone
// empty for a failure of the work itself: TellOutermost looks for that to find the one that ended
// it.
void TellWriteFailure(const FileError& error, const std::string& notDone, MessageIcon icon)
{
    if (t_work) {
        t_work->m_held.push_back({error, notDone, icon});
        return;
    }
    ShowMessage(WriteFailureText(error, notDone), MessageButtons::Ok, icon);
}

} // namespace platform
