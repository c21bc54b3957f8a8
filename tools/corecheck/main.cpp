// Links every object of the core library and nothing of the windows: the build
// fails here when the core reaches for a widget. It is never installed or run.
int main()
{
    return 0;
}
