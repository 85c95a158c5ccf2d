/* hunter: heads for the middle, then sweeps and closes in on the first robot seen */
main()
{
  int dir, range;
  dir = rand(360);
  while (1) {
    range = scan(dir, 5);
    if (range > 0) {
      cannon(dir, range);
      drive(dir, 50);
    } else {
      dir = (dir + 10) % 360;
      if (loc_x() < 200 || loc_x() > 800 || loc_y() < 200 || loc_y() > 800)
        drive(atan((500 - loc_y()) * 100000 / (500 - loc_x() + 1)) , 30);
    }
  }
}
