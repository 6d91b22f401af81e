// The legacy tools of the hidden tools tab live here once they are built.
namespace legacy {
int toolsAvailable() { return 0; }
}
