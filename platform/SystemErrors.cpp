#include "platform/SystemErrors.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string SystemErrorText(int error)
{
    switch (error) {
    case ENOENT: return "нет такого файла или папки";
    case EACCES:
    case EPERM: return "доступ запрещён";
    case EROFS: return "файловая система только для чтения";
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "превышена дисковая квота";
    case EISDIR: return "это папка, а не файл";
    case ENXIO: return "это не обычный файл (канал, сокет или устройство); укажите обычный файл";
    case ENOTDIR: return "часть пути - не папка";
    case EEXIST: return "файл уже существует";
    case EIO: return "ошибка ввода-вывода";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case EBUSY: return "файл занят";
    case EXDEV: return "перенос между разными дисками невозможен";
    case EFBIG: return "файл слишком велик";
    case ENOTEMPTY: return "папка не пуста";
    default: return std::strerror(error);
    }
}

int SystemErrorNumber(const std::string& text)
{
    for (const int error : {ENOENT, EACCES, EROFS, ENOSPC, EDQUOT, EISDIR, ENXIO, ENOTDIR, EEXIST, EIO, EMFILE,
                            ENAMETOOLONG, EBUSY, EXDEV, EFBIG, ENOTEMPTY}) {
        if (SystemErrorText(error) == text)
            return error;
    }
    return 0;
}

} // namespace platform
