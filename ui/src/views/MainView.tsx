// Placeholder until the main window's shell arrives.
export default function MainView() {
  return (
    <main className="flex h-screen items-center justify-center bg-slate-50 text-slate-800" data-view="main">
      <h1 className="text-3xl font-bold text-violet-700">Brindlet</h1>
      <p className="ml-4 text-lg">Gautieji</p>
    </main>
  );
}
