/*
 * Turns an errno value into a short Russian phrase by one switch, with the bare number as the
 * fallback. The function keeps no state and does not read errno itself, so a caller has to save
 * the value before another call can overwrite it.
 */
#include "platform/SystemErrors.h"

#include <cerrno>

namespace platform {

std::string SystemErrorText(int error)
{
    // Every case returns, so no break is needed. The labels must differ in value: on Linux
    // EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so adding either as a case of its
    // own would not compile.
    switch (error) {
    case ENOENT: return "нет такого файла или папки";
    case EACCES: return "доступ запрещён";
    case EPERM: return "действие не позволено";
    case EROFS: return "файловая система только для чтения";
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "превышена дисковая квота";
    case EISDIR: return "это папка, а не файл";
    // Linux gives this, for one, when a socket is opened as a file, or a pipe without a reader is
    // opened for writing without blocking; hence the advice to name a regular file.
    case ENXIO: return "это не обычный файл (канал, сокет или устройство); укажите обычный файл";
    case ENOTDIR: return "часть пути - не папка";
    case EEXIST: return "файл уже существует";
    case EIO: return "ошибка ввода-вывода";
    // The limit of this process; ENFILE below is the limit of the whole system, so the two texts
    // differ in whom they point at.
    case EMFILE: return "открыто слишком много файлов";
    case ENFILE: return "в системе открыто слишком много файлов";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case EBUSY: return "файл занят";
    case EXDEV: return "перенос между разными дисками невозможен";
    case EFBIG: return "файл слишком велик";
    case ENOTEMPTY: return "папка не пуста";
    case ESTALE: return "файл на сетевом диске больше не доступен (диск переподключён или файл заменён на сервере)";
    case ENOLCK: return "диск не даёт заблокировать файл";
    case ELOOP: return "символические ссылки на пути замкнуты в круг или их слишком много";
    case EAGAIN: return "ресурс временно занят";
    case EINTR: return "действие прервано";
    case EDEADLK: return "блокировка файла привела бы к взаимной блокировке";
    case ECANCELED: return "действие отменено";
    case EBADF: return "файл не открыт для этого действия";
    case EFAULT: return "неверный адрес в памяти программы";
    case EINVAL: return "действие недопустимо для этого файла или диска";
    case ENOMEM: return "не хватает памяти";
    case ENODEV: return "устройство отключено или не поддерживает это действие";
    case ENOMEDIUM: return "носитель не вставлен";
    case EMEDIUMTYPE: return "неподходящий носитель";
    case ETXTBSY: return "файл выполняется как программа";
    // Seeking in a pipe or socket ends here, while ENXIO above comes from opening one.
    case ESPIPE: return "это не обычный файл (в нём нельзя перейти к месту)";
    case EMLINK: return "слишком много ссылок на файл или вложенных папок";
    case EPIPE: return "канал закрыт другой стороной";
    case ENOSYS: return "система не поддерживает это действие";
    case EOPNOTSUPP: return "файловая система не поддерживает это действие";
    case ENODATA: return "нет данных";
    case EOVERFLOW: return "файл слишком велик для этого действия";
    case EILSEQ: return "недопустимые символы в имени файла";
    case ENOTCONN: return "сетевой диск отключён";
    case ETIMEDOUT: return "сетевой диск не отвечает";
    case ECONNREFUSED: return "сетевой диск отказал в соединении";
    // Labels without a return share the text of the next one: for the user a reset and an aborted
    // connection are the same event. The network and host pairs below work alike.
    case ECONNRESET:
    case ECONNABORTED: return "соединение с сетевым диском прервано";
    case ENETDOWN:
    case ENETUNREACH: return "сеть недоступна";
    case EHOSTDOWN:
    case EHOSTUNREACH: return "компьютер с сетевым диском недоступен";
    case EREMOTEIO: return "ошибка ввода-вывода на удалённом диске";
    case EUCLEAN: return "файловая система повреждена";
    case EBADMSG: return "данные на диске повреждены";
    case ENOKEY: return "нет ключа к зашифрованной папке";
    // Also taken for 0 and negative values, which are printed as they are. The number is made a
    // std::string first, since the literal cannot be joined to an int.
    default: return "системная ошибка № " + std::to_string(error);
    }
}

} // namespace platform
