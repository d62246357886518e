// Leaks of the oracle libraries linked into the frame tests, not of the
// program: sep's extraction keeps two small buffers of every call.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libsep.so\n";
}
