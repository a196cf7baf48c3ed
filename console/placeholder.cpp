// The console layer library; its sources are being written.
namespace console {
int kConsoleLayerVersion = 1;
}
