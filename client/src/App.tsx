export function App() {
  return (
    <main className="start">
      <h1>Orvex</h1>
      <p>Рабочий кабинет</p>
    </main>
  );
}
